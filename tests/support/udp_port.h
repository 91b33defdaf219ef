// UDP ports for the tests' SNMP agents: an unprivileged port free on every
// loopback address a test needs, and the retry that replaces a port taken
// by someone else between the pick and the agents' bind.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace lume_test {

// True when this process can bind a UDP socket to host:port (an IPv4 or a
// bracket-less IPv6 numeric address); else false with the reason. A host
// that is no numeric address fails the running test as well.
bool udp_port_free(const std::string& host, int port, std::string* why);

// A port below the kernel's range for automatic client ports (so no
// client socket lands on it by chance) that is free on every host now; 0
// with the reason when a few tries found none.
int pick_udp_port(const std::vector<std::string>& hosts, std::string* why);

enum class PortStart { Started, Taken, Failed };

// Calls start(port) with ports from pick_udp_port until it reports
// Started; Taken (an address was in use at the bind) tries another port,
// a few times at most. start must undo a partial start before it returns
// Taken or Failed. The port, or 0 with the reason in *why.
int start_on_free_udp_port(const std::vector<std::string>& hosts,
                           const std::function<PortStart(int port, std::string* why)>& start,
                           std::string* why);

}  // namespace lume_test
