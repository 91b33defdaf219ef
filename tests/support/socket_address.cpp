// Numeric host and port to a socket address.
#include "tests/support/socket_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

// Resets *out before filling it, so a host that fails to parse still leaves family and length set;
// only the return value tells whether host parsed.
bool socket_address(const std::string& host, int port, SocketAddress* out)
{
    *out = SocketAddress();
    if (host.find(':') != std::string::npos) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&out->storage);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        // length is the size of the family's own struct, which is the length bind is given
        // together with get().
        out->length = sizeof(*a);
        return inet_pton(AF_INET6, host.c_str(), &a->sin6_addr) == 1;
    }
    auto* a = reinterpret_cast<sockaddr_in*>(&out->storage);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    out->length = sizeof(*a);
    return inet_pton(AF_INET, host.c_str(), &a->sin_addr) == 1;
}
