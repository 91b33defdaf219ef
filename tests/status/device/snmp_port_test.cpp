// The SNMP port seam: the setting's text, which port wins, and the peer
// text handed to the library, which carries 161 unless a test changes it.
#include "status/device/snmp_port.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The environment setting for one test; absent otherwise.
class PortEnvScope {
public:
    explicit PortEnvScope(const char* value) { setenv("LUMETRAY_SNMP_PORT", value, 1); }
    ~PortEnvScope() { unsetenv("LUMETRAY_SNMP_PORT"); }
};

}  // namespace

TEST(SnmpPortTest, SettingTextIsADecimalPortOrTheDefault)
{
    struct Case {
        const char* text;
        int port;
    };
    const Case cases[] = {
        {nullptr, 161}, {"", 161},         {"16100", 16100}, {"1", 1},       {"65535", 65535},
        {"0161", 161},  {"0", 161},        {"65536", 161},   {"99999", 161}, {"123456", 161},
        {"-1", 161},    {"+80", 161},      {" 80", 161},     {"80 ", 161},   {"8o", 161},
        {"0x50", 161},  {"00000080", 161},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(absent)");
        EXPECT_EQ(c.port, snmp_port_from_text(c.text));
    }
}

TEST(SnmpPortTest, SetPortComesFirstThenTheEnvironmentThen161)
{
    unsetenv("LUMETRAY_SNMP_PORT");
    snmp_set_port(0);
    EXPECT_EQ(161, snmp_port());
    {
        PortEnvScope env("16100");
        EXPECT_EQ(16100, snmp_port());
        snmp_set_port(17000);
        EXPECT_EQ(17000, snmp_port());
        // Out of range is no setting: the environment again.
        snmp_set_port(70000);
        EXPECT_EQ(16100, snmp_port());
        snmp_set_port(0);
        EXPECT_EQ(16100, snmp_port());
    }
    {
        PortEnvScope env("not a port");
        EXPECT_EQ(161, snmp_port());
    }
    EXPECT_EQ(161, snmp_port());
}

TEST(SnmpPortTest, PeerTextNamesThePort)
{
    unsetenv("LUMETRAY_SNMP_PORT");
    snmp_set_port(0);
    struct Case {
        const char* peer;
        int port;
        const char* text;
    };
    const Case cases[] = {
        // What the network device hands over, with the default port.
        {"127.0.0.2", snmp_port(), "127.0.0.2:161"},
        {"udp6:[::1]", snmp_port(), "udp6:[::1]:161"},
        {"udp6:[fd00::5]", snmp_port(), "udp6:[fd00::5]:161"},
        {"printer.example", snmp_port(), "printer.example:161"},
        // And with a test's port.
        {"127.0.0.2", 16100, "127.0.0.2:16100"},
        {"udp6:[::1]", 16100, "udp6:[::1]:16100"},
        // Text that names its transport and port already is kept.
        {"udp:127.0.0.1:99999", 16100, "udp:127.0.0.1:99999"},
        {"udp6:[::1]:162", 16100, "udp6:[::1]:162"},
        // No address stays no address.
        {"", 16100, ""},
        {nullptr, 16100, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peer ? c.peer : "(null)");
        EXPECT_EQ(c.text, snmp_peer_with_port(c.peer, c.port));
    }
}
