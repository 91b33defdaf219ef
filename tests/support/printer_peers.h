// Real peers for the status poller: a private scheduler with a table of
// queues, one snmpd per network printer that answers the device-id object
// with a given text, and silent agents for printers that never answer. All
// agents share one UDP port, free on each of their loopback addresses;
// start() points this process's SNMP queries at it (snmp_set_port), as the
// scheduler points its CUPS clients, and a child lumetray gets it as
// LUMETRAY_SNMP_PORT. Also builds device ids that carry a status block
// after "STS:".
#pragma once

#include "status/records/records.h"
#include "tests/support/cupsd_fixture.h"
#include "tests/support/snmp_udp_agent.h"
#include "tests/support/snmpd_fixture.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lume_test {

struct PeerQueue {
    const char* name;
    const char* uri;
    const char* model;
};

struct PeerAgent {
    const char* host;  // "127.0.0.60"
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

    // Starts the agents first, each snmpd on its host and a silent agent
    // on each silent host, all on one port (another one when it is taken
    // before they bind it), then the scheduler with its queues; this
    // process's SNMP queries then go to that port. False with the reason in
    // lastError().
    bool start(const std::vector<PeerQueue>& queues, const std::vector<PeerAgent>& agents,
               const std::vector<std::string>& silentHosts = {});
    // Stops everything; the SNMP queries go to the default port again.
    void stop();

    CupsdFixture& cupsd() { return *cupsd_; }
    const std::string& lastError() const { return error_; }
    // The agents' UDP port.
    int port() const { return port_; }
    // Requests that reached the silent agent on host so far.
    size_t silentRequests(const std::string& host) const;

    PrinterPeers(const PrinterPeers&) = delete;
    PrinterPeers& operator=(const PrinterPeers&) = delete;

private:
    // Starts every agent on port; undoes a partial start.
    PortStart startAgents(int port, const std::vector<PeerAgent>& agents,
                          const std::vector<std::string>& silentHosts, std::string* why);

    std::unique_ptr<CupsdFixture> cupsd_;
    std::vector<std::unique_ptr<SnmpdFixture>> agents_;
    std::vector<std::pair<std::string, std::unique_ptr<SnmpUdpAgent>>> silent_;
    std::string error_;
    int port_ = 0;
};

}  // namespace lume_test
