// A private network for a whole test program, for what the monitor does
// when the name server never answers. The process enters a network
// namespace of its own, where only a loopback interface exists, and a mount
// namespace in which /etc/resolv.conf names 127.0.0.1 as the only name
// server, /etc/nsswitch.conf looks hosts up in "files dns" and /etc/hosts
// names localhost, this machine and what the test adds. Port 53 on that
// loopback is the test's to play the name server on (name_server.h), and
// whatever the program starts afterwards (cupsd, snmpd, a lumetray child)
// runs in there too. Needs root and a process with one thread, so it is
// entered before the first test:
//
//   static const bool entered = lume_test::registerPrivateNetwork({});
//   TEST(...) {
//       std::string why;
//       if (!lume_test::inPrivateNetwork(&why)) GTEST_SKIP() << why;
//   }
#pragma once

#include <string>
#include <vector>

namespace lume_test {

struct PrivateNetworkOptions {
    // Lines added to /etc/hosts ("127.0.0.77 dual.lume.test").
    std::vector<std::string> hosts;
    // The resolver's "options" line ("timeout:2 attempts:1"); empty for
    // the C library's defaults.
    std::string resolverOptions;
};

// Enters the namespaces and sets up loopback and the resolver's files.
// False with `error` set when it cannot; `entered` then tells whether the
// namespaces were entered (and something after that failed).
bool enterPrivateNetwork(const PrivateNetworkOptions& options, bool* entered, std::string* error);

// Registers a GoogleTest environment that enters the private network
// before the first test. When the namespaces cannot be entered (no
// privilege, more than one thread) the tests that ask inPrivateNetwork
// skip; a failure after that ends the program. Returns true, so it can
// initialise a static.
bool registerPrivateNetwork(PrivateNetworkOptions options);

// True inside the private network; else false with the reason.
bool inPrivateNetwork(std::string* why);

}  // namespace lume_test
