// The hand-written agent: BER encoding of the few types the tests need and
// a decoder that walks message, community and PDU header only.
#include "tests/support/snmp_udp_agent.h"

#include <sys/socket.h>
#include <unistd.h>

namespace snmp_ber {

std::string tlv(uint8_t tag, const std::string& value)
{
    std::string out(1, char(tag));
    size_t n = value.size();
    // Below 0x80 the length takes one byte; otherwise 0x80 plus the count of length bytes, then
    // the length big-endian: 300 bytes gives 82 01 2C.
    if (n < 0x80) {
        out += char(n);
    } else {
        std::string len;
        for (; n; n >>= 8)
            len.insert(len.begin(), char(n & 0xFF));
        out += char(0x80 | len.size());
        out += len;
    }
    return out + value;
}

std::string integer(int64_t value, uint8_t tag)
{
    std::string bytes;
    // All eight bytes, most significant first; the loop below drops leading bytes that only repeat
    // the sign: 1 gives 01, 128 keeps 00 80, -1 gives FF.
    for (int i = 7; i >= 0; --i)
        bytes += char((value >> (8 * i)) & 0xFF);
    // Shortest two's-complement form.
    size_t start = 0;
    while (start + 1 < bytes.size()) {
        uint8_t b = uint8_t(bytes[start]), next = uint8_t(bytes[start + 1]);
        if ((b == 0x00 && !(next & 0x80)) || (b == 0xFF && (next & 0x80)))
            ++start;
        else
            break;
    }
    return tlv(tag, bytes.substr(start));
}

std::string octets(const std::string& value)
{
    return tlv(0x04, value);
}

std::string oid(const std::vector<unsigned long>& subids)
{
    std::string body;
    // The first two subidentifiers share one byte, first times 40 plus second: 1 and 3 give 43.
    if (subids.size() >= 2)
        body += char(subids[0] * 40 + subids[1]);
    for (size_t i = 2; i < subids.size(); ++i) {
        std::string enc;
        unsigned long v = subids[i];
        // Later ones go base 128, most significant group first, every byte but the last with its
        // top bit set: 2699 gives 95 0B.
        enc.insert(enc.begin(), char(v & 0x7F));
        for (v >>= 7; v; v >>= 7)
            enc.insert(enc.begin(), char(0x80 | (v & 0x7F)));
        body += enc;
    }
    return tlv(0x06, body);
}

std::string null()
{
    return tlv(0x05, "");
}

std::string varbind(const std::vector<unsigned long>& name, const std::string& value)
{
    return tlv(0x30, oid(name) + value);
}

std::string message(const std::string& community, uint8_t pduTag, int32_t requestId,
                    const std::vector<std::string>& varbinds)
{
    std::string list;
    for (const auto& v : varbinds)
        list += v;
    // Request id, then error status and error index both 0, then the varbinds wrapped in one
    // SEQUENCE.
    std::string pdu = integer(requestId) + integer(0) + integer(0) + tlv(0x30, list);
    return tlv(0x30, integer(1) + octets(community) + tlv(pduTag, pdu));
}

}  // namespace snmp_ber

namespace {

// Reads one TLV header at pos; false when it runs past the end.
bool read_header(const std::string& in, size_t& pos, uint8_t& tag, size_t& len)
{
    // Needs at least the tag and the first length byte.
    if (pos + 2 > in.size())
        return false;
    tag = uint8_t(in[pos++]);
    uint8_t first = uint8_t(in[pos++]);
    if (first < 0x80) {
        len = first;
    } else {
        size_t count = first & 0x7F;
        // Zero length bytes (the indefinite form) and more than four are refused.
        if (count == 0 || count > 4 || pos + count > in.size())
            return false;
        len = 0;
        for (size_t i = 0; i < count; ++i)
            len = (len << 8) | uint8_t(in[pos++]);
    }
    // Also false when the value itself runs past the end, so callers may read len bytes from pos.
    return pos + len <= in.size();
}

// A signed INTEGER of up to four bytes at pos.
bool read_int32(const std::string& in, size_t& pos, int32_t& value)
{
    uint8_t tag;
    size_t len;
    if (!read_header(in, pos, tag, len) || tag != 0x02 || len == 0 || len > 4)
        return false;
    // Starting from all ones when the first byte is negative makes the shifts sign-extend: FF 7F
    // gives -129.
    value = (uint8_t(in[pos]) & 0x80) ? -1 : 0;
    for (size_t i = 0; i < len; ++i)
        value = int32_t((uint32_t(value) << 8) | uint8_t(in[pos + i]));
    pos += len;
    return true;
}

}  // namespace

namespace snmp_ber {

bool decode(const std::string& in, SnmpRequest* result)
{
    SnmpRequest& out = *result;
    size_t pos = 0;
    uint8_t tag;
    size_t len;
    if (!read_header(in, pos, tag, len) || tag != 0x30)
        return false;
    if (!read_header(in, pos, tag, len) || tag != 0x02)  // version
        return false;
    // The version's value is skipped without being checked.
    pos += len;
    if (!read_header(in, pos, tag, len) || tag != 0x04)
        return false;
    out.community = in.substr(pos, len);
    pos += len;
    if (!read_header(in, pos, tag, len))
        return false;
    // Any tag is taken as the PDU; its contents start with request id and error status.
    out.pduTag = tag;
    if (!read_int32(in, pos, out.requestId))
        return false;
    // Only a complete header counts; the error status is 0 in requests.
    return read_int32(in, pos, out.errorStatus);
}

}  // namespace snmp_ber

SnmpUdpAgent::~SnmpUdpAgent()
{
    stop();
}

bool SnmpUdpAgent::start(const std::string& host, int port, Script s, std::string* why)
{
    script = std::move(s);
    return open(SOCK_DGRAM, host, port, why);
}

std::vector<SnmpRequest> SnmpUdpAgent::requests() const
{
    // A copy under the lock, since the serving thread appends to received.
    std::lock_guard<std::mutex> guard(mutex);
    return received;
}

void SnmpUdpAgent::serve()
{
    const int fd = socket_fd();
    for (;;) {
        // Waits without limit; Stopped ends the thread and any other result except Ready waits
        // again.
        const Wait w = wait_readable(fd, -1);
        if (w == Wait::Stopped)
            return;
        if (w != Wait::Ready)
            continue;
        char buf[65536];
        sockaddr_storage from {};
        socklen_t fromLen = sizeof(from);
        ssize_t n = recvfrom(fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0)
            continue;
        SnmpRequest request;
        // Undecodable datagrams are only counted: not recorded, not answered.
        if (!snmp_ber::decode(std::string(buf, size_t(n)), &request)) {
            ++malformedCount;
            continue;
        }
        {
            // The lock covers only the append, so the script runs unlocked.
            std::lock_guard<std::mutex> guard(mutex);
            received.push_back(request);
        }
        // Each frame goes back to the sender as a datagram of its own; an empty list means no
        // answer, and send errors are ignored.
        for (const std::string& frame : script(request))
            sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
    }
}
