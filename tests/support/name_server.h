// A name server that never answers, for the private network of a test
// program (private_network.h), where it listens on UDP port 53 of
// 127.0.0.1: it records the question of every query that reaches it and
// sends nothing back, as a name server out of reach looks to the resolver.
#pragma once

#include "tests/support/loopback_server.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace lume_test {

// One query's question. The resolver sends the A and AAAA questions of a
// look-up with ids of their own and repeats each with the same id.
struct NameQuery {
    enum Type : uint16_t { A = 1, PTR = 12, AAAA = 28 };
    uint16_t id = 0;
    std::string name;  // "printer.lume.test", "5.0.0.127.in-addr.arpa"
    uint16_t type = 0;
};

class SilentNameServer : public LoopbackServer {
public:
    SilentNameServer() = default;
    ~SilentNameServer() override;

    // Listens on host:53; false with the reason when it cannot.
    bool start(std::string* why, const std::string& host = "127.0.0.1");

    std::vector<NameQuery> queries() const;
    // Queries received so far, counting one that still waits to be read.
    size_t received() const;
    // How many look-ups of `name` for `type` have begun: its queries with
    // distinct ids.
    size_t lookups(const std::string& name, uint16_t type) const;

private:
    void serve() override;

    mutable std::mutex mutex_;
    std::vector<NameQuery> queries_;
};

}  // namespace lume_test
