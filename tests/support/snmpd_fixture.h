// A private snmpd for tests: its own configuration, log and persistent
// folder in a temporary directory, listening on loopback addresses given by
// the test, started in the foreground and stopped by its process id.
#pragma once

#include "tests/support/temp_dir.h"

#include <string>
#include <sys/types.h>
#include <vector>

class SnmpdFixture {
public:
    // The community that sees everything, and one that sees only the
    // system tree (the device-id object is then noSuchObject).
    static const char* const kCommunity;
    static const char* const kSystemCommunity;

    SnmpdFixture();
    ~SnmpdFixture();

    // Starts snmpd on the agent addresses ("udp:127.0.0.2:161",
    // "udp6:[::1]:161") with the device-id object overridden by deviceId.
    // False with the reason in *why when it cannot run (address in use,
    // no permission for port 161, no snmpd).
    bool start(const std::vector<std::string>& addresses, const std::string& deviceId,
               std::string* why);
    void stop();
    bool running() const { return pid > 0; }
    std::string logText() const;

    SnmpdFixture(const SnmpdFixture&) = delete;
    SnmpdFixture& operator=(const SnmpdFixture&) = delete;

private:
    lume_test::TempDir dir {"lume_snmpd_"};
    pid_t pid;
};

// True when this process can bind a UDP socket to host:port (an IPv4 or a
// bracket-less IPv6 numeric address); else false with the reason. A host
// that is no numeric address fails the running test as well.
bool udp_port_free(const std::string& host, int port, std::string* why);
