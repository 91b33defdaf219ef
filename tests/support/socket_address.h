// A numeric host and a port as a socket address, for the fixtures that bind
// UDP sockets on IPv4 and IPv6 loopback addresses.
#pragma once

#include <string>
#include <sys/socket.h>

struct SocketAddress {
    sockaddr_storage storage {};
    socklen_t length = 0;

    int family() const { return storage.ss_family; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// host is an IPv4 or a bracket-less IPv6 numeric address (IPv6 when it has
// a colon); false when it is neither.
bool socket_address(const std::string& host, int port, SocketAddress* out);
