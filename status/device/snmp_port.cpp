// The SNMP port seam. The environment is read per query, like the community,
// so a test that starts lumetray only has to set it for the child.
#include "status/device/snmp_port.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {
std::atomic<int> port_override {0};
}  // namespace

int snmp_port_from_text(const char* text)
{
    // At most five digits; longer text (leading zeros included) is no port.
    if (!text || !*text || strlen(text) > 5)
        return snmp_default_port;
    int port = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return snmp_default_port;
        port = port * 10 + (*p - '0');
    }
    return port >= 1 && port <= 65535 ? port : snmp_default_port;
}

void snmp_set_port(int port)
{
    port_override.store(port >= 1 && port <= 65535 ? port : 0);
}

int snmp_port()
{
    const int set = port_override.load();
    if (set)
        return set;
    return snmp_port_from_text(getenv("LUMETRAY_SNMP_PORT"));
}

std::string snmp_peer_with_port(const char* peer, int port)
{
    if (!peer)
        return std::string();
    const std::string text = peer;
    const bool bracketed = !text.empty() && text.back() == ']';
    if (text.empty() || (text.find(':') != std::string::npos && !bracketed))
        return text;
    return text + ":" + std::to_string(port);
}
