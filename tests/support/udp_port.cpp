// Picking and retrying UDP ports on loopback addresses.
#include "tests/support/udp_port.h"

#include "tests/support/socket_address.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace lume_test {

namespace {

// Picked ports start at 10000, and picking needs more than 1000 ports between there and the client
// range.
constexpr int kLowest = 10000;
constexpr int kPickTries = 50;
constexpr int kStartTries = 8;

// The first port of the kernel's range for automatic client ports.
int client_range_start()
{
    // Reads the low end of the range and falls back to the kernel's default of 32768 when the file
    // cannot be read or holds no positive number.
    std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0;
    if (!(in >> low) || low <= 0)
        low = 32768;
    return low;
}

int random_port(int below)
{
    // One engine shared by all callers, guarded by the mutex because std::mt19937 may not be used
    // from several threads at once.
    static std::mutex mutex;
    static std::mt19937 engine {std::random_device {}()};
    std::lock_guard<std::mutex> guard(mutex);
    // Uniform over [10000, below - 1]: 10000 to 32767 with the default range.
    return std::uniform_int_distribution<int>(kLowest, below - 1)(engine);
}

}  // namespace

bool udp_port_free(const std::string& host, int port, std::string* why)
{
    SocketAddress address;
    if (!socket_address(host, port, &address)) {
        *why = "not a numeric address: " + host;
        // ADD_FAILURE marks the running test failed but returns, so the caller still gets false.
        ADD_FAILURE() << *why;
        return false;
    }
    int fd = socket(address.family(), SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *why = std::string("no socket: ") + strerror(errno);
        return false;
    }
    // A successful bind shows the port free only at this moment; the socket is closed again at
    // once.
    bool ok = bind(fd, address.get(), address.length) == 0;
    if (!ok)
        *why = "cannot bind " + host + ":" + std::to_string(port) + ": " + strerror(errno);
    ::close(fd);
    return ok;
}

int pick_udp_port(const std::vector<std::string>& hosts, std::string* why)
{
    const int below = client_range_start();
    // With a range starting at 11000 or lower this refuses, since fewer than 1000 ports would be
    // left to pick from.
    if (below <= kLowest + 1000) {
        *why = "the automatic port range starts at " + std::to_string(below);
        return 0;
    }
    // Up to 50 random picks. After all of them are busy, *why keeps the reason of the last busy
    // host, prefixed.
    for (int i = 0; i < kPickTries; ++i) {
        const int port = random_port(below);
        bool free = true;
        // The && stops at the first host where the port is busy, leaving that host's reason in
        // *why.
        for (const std::string& host : hosts)
            free = free && udp_port_free(host, port, why);
        if (free)
            return port;
    }
    *why = "no UDP port free on every address: " + *why;
    return 0;
}

int start_on_free_udp_port(const std::vector<std::string>& hosts,
                           const std::function<PortStart(int port, std::string* why)>& start,
                           std::string* why)
{
    // Up to 8 fresh picks. Taken loops to another pick; Failed ends the loop at once, so only an
    // address in use is retried.
    for (int i = 0; i < kStartTries; ++i) {
        const int port = pick_udp_port(hosts, why);
        if (!port)
            return 0;
        switch (start(port, why)) {
        case PortStart::Started:
            return port;
        case PortStart::Failed:
            return 0;
        case PortStart::Taken:
            break;
        }
    }
    *why = "every port tried was taken at the bind: " + *why;
    return 0;
}

}  // namespace lume_test
