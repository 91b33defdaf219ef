// A small hand-written SNMP agent on UDP for answers a real agent will not
// give: a Report, a PDU of the wrong type, an answer to another request id,
// or silence. It decodes just enough BER to find the request id and
// answers with frames that the test builds with the encoders below.
#pragma once

#include "tests/support/loopback_server.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace snmp_ber {

// One TLV with a definite length (short or long form).
std::string tlv(uint8_t tag, const std::string& value);
std::string integer(int64_t value, uint8_t tag = 0x02);
std::string octets(const std::string& value);
std::string oid(const std::vector<unsigned long>& subids);
std::string null();
std::string varbind(const std::vector<unsigned long>& name, const std::string& value);
// An SNMPv2c message: version 1, the community, and a PDU of the given tag
// with error status and index 0.
std::string message(const std::string& community, uint8_t pduTag, int32_t requestId,
                    const std::vector<std::string>& varbinds);

}  // namespace snmp_ber

// The header of an SNMP message, request or response.
struct SnmpRequest {
    int32_t requestId = 0;
    uint8_t pduTag = 0;
    std::string community;
    int32_t errorStatus = 0;
};

namespace snmp_ber {

// Decodes message, community and PDU header; false when it is none.
bool decode(const std::string& in, SnmpRequest* out);

}  // namespace snmp_ber

class SnmpUdpAgent : public lume_test::LoopbackServer {
public:
    // Frames to send back for one request; empty for silence.
    using Script = std::function<std::vector<std::string>(const SnmpRequest&)>;

    SnmpUdpAgent() = default;
    ~SnmpUdpAgent() override;

    // Binds host:port (numeric IPv4, or IPv6 without brackets) and serves
    // on a thread of its own. False with the reason when it cannot bind or
    // host is not a numeric address.
    bool start(const std::string& host, int port, Script script, std::string* why);

    std::vector<SnmpRequest> requests() const;
    // Datagrams that did not decode as an SNMP request.
    int malformed() const { return malformedCount.load(); }

private:
    void serve() override;

    Script script;
    mutable std::mutex mutex;
    std::vector<SnmpRequest> received;
    std::atomic<int> malformedCount {0};
};
