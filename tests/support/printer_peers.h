// Real peers for the status poller: a private scheduler with a table of
// queues, and one snmpd per network printer that answers the device-id
// object with a given text. Also builds device ids that carry a status
// block after "STS:".
#pragma once

#include "status/records/records.h"
#include "tests/support/cupsd_fixture.h"
#include "tests/support/snmpd_fixture.h"

#include <memory>
#include <string>
#include <vector>

namespace lume_test {

struct PeerQueue {
    const char* name;
    const char* uri;
    const char* model;
};

struct PeerAgent {
    const char* address;  // "udp:127.0.0.60:161"
    std::string deviceId;
};

// A status block with the given code, black toner and drum levels; every
// other byte is zero.
PRINTER_STATUS status_block(uint8_t code, uint8_t tonerK, uint8_t drum);
// "MFG:...;MDL:<model>;CLS:PRINTER;STS:<Base64 of the block>;"
std::string device_id_with_status(const PRINTER_STATUS& block, const char* model);

class PrinterPeers {
public:
    PrinterPeers() = default;
    ~PrinterPeers() { stop(); }

    // Starts the agents first, then the scheduler with its queues. False
    // with the reason in lastError().
    bool start(const std::vector<PeerQueue>& queues, const std::vector<PeerAgent>& agents);
    void stop();

    CupsdFixture& cupsd() { return *cupsd_; }
    const std::string& lastError() const { return error_; }

    PrinterPeers(const PrinterPeers&) = delete;
    PrinterPeers& operator=(const PrinterPeers&) = delete;

private:
    std::unique_ptr<CupsdFixture> cupsd_;
    std::vector<std::unique_ptr<SnmpdFixture>> agents_;
    std::string error_;
};

}  // namespace lume_test
