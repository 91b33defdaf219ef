// A private snmpd for tests: its own configuration, log and persistent
// folder in a temporary directory, listening on one UDP port of loopback
// addresses given by the test, started in the foreground and stopped by its
// process id. Its device-id answer can be changed while it runs.
#pragma once

#include "tests/support/temp_dir.h"
#include "tests/support/udp_port.h"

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

    // Starts snmpd on UDP `port` of each numeric host ("127.0.0.2", "::1")
    // with the device-id object answering deviceId. False with the reason
    // in *why when it cannot run (no snmpd, an address in use: then
    // portTaken()).
    bool start(const std::vector<std::string>& hosts, int port, const std::string& deviceId,
               std::string* why);
    // The same on a port free on every host, another one when it is taken
    // before snmpd binds it.
    bool startOnFreePort(const std::vector<std::string>& hosts, const std::string& deviceId,
                         std::string* why);
    // Makes the running agent answer deviceId from now on (an SNMP SET,
    // answered before this returns). False with the reason otherwise.
    bool setDeviceId(const std::string& deviceId, std::string* why);
    void stop();
    bool running() const { return pid > 0; }
    // The last start failed because an address was in use.
    bool portTaken() const { return taken; }
    int port() const { return port_; }
    std::string logText() const;

    SnmpdFixture(const SnmpdFixture&) = delete;
    SnmpdFixture& operator=(const SnmpdFixture&) = delete;

private:
    lume_test::TempDir dir {"lume_snmpd_"};
    pid_t pid;
    bool taken = false;
    int port_ = 0;
    std::vector<std::string> hosts_;
};
