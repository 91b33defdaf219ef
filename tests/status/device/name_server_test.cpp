// The network device in a private network whose name server never
// answers: a printer named by its IP address (IPv4 or IPv6, on every URI
// path) is asked without one question to the name server; names in the
// hosts file still resolve, IPv4 first; and a host-name look-up in progress
// ends within a second of a stop on each path that looks a printer's name
// up, a kept device manager's included; a look-up a stop cut is not
// kept as the printer's address.
#include "status/cups/cupsquery.h"
#include "status/device/devicemanager.h"
#include "status/device/netio.h"
#include "status/device/snmp_port.h"
#include "status/query/printer_query.h"
#include "status/threads/stop_signal.h"
#include "tests/status/device/net_test_app.h"
#include "tests/support/name_server.h"
#include "tests/support/printer_peers.h"
#include "tests/support/private_network.h"
#include "tests/support/snmpd_fixture.h"
#include "tests/support/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

using lume_test::Clock;
using lume_test::ms_since;
using lume_test::NameQuery;
using std::chrono::milliseconds;

namespace {

const bool entered = lume_test::registerPrivateNetwork(
    {{"127.0.0.77 dual.lume.test", "fd00::77 dual.lume.test", "fd00::78 six.lume.test"}, ""});

class NameServerTest : public ::testing::Test {
protected:
    // One snmpd plays the printer on an IPv4 and an IPv6 address that the
    // hosts file does not name, so their reverse look-ups would go to the
    // name server.
    static void SetUpTestSuite()
    {
        if (!lume_test::inPrivateNetwork(nullptr))
            return;
        net_test::ensure_app_and_log();
        printer = new SnmpdFixture;
        const PRINTER_STATUS block = lume_test::status_block(0, 80, 60);
        std::string why;
        if (printer->startOnFreePort({"127.0.0.99", "::1"},
                                     lume_test::device_id_with_status(block, "LP2200"), &why))
            snmp_set_port(printer->port());
        else
            printerError = why;
    }
    static void TearDownTestSuite()
    {
        snmp_set_port(0);
        delete printer;
        printer = nullptr;
    }

    void SetUp() override
    {
        std::string why;
        if (!lume_test::inPrivateNetwork(&why))
            GTEST_SKIP() << why;
        ASSERT_TRUE(printerError.empty()) << printerError;
        ASSERT_TRUE(nameServer.start(&why)) << why;
    }

    static SnmpdFixture* printer;
    static std::string printerError;
    lume_test::SilentNameServer nameServer;
};

SnmpdFixture* NameServerTest::printer = nullptr;
std::string NameServerTest::printerError;

}  // namespace

TEST_F(NameServerTest, PrinterNamedByAddressIsAskedWithoutTheNameServer)
{
    // Each path a URI's host takes: as written, and through the CUPS resolver.
    for (const char* uri : {"socket://127.0.0.99:9100", "lpd://127.0.0.99/queue",
                            "ipp://127.0.0.99:631/ipp/print", "socket://[::1]:9100"}) {
        SCOPED_TRACE(uri);
        StopSignal stop;
        const PrinterQuery query = query_printer(net_test::printer_for(uri), &stop);
        EXPECT_EQ(0, query.result);
        EXPECT_EQ(2, query.deviceType);
        EXPECT_EQ(80, query.status.TonelStatusLevelK);
    }
    for (const NameQuery& q : nameServer.queries())
        ADD_FAILURE() << "asked the name server for " << q.name << " type " << q.type;
    EXPECT_EQ(0u, nameServer.received());
}

TEST_F(NameServerTest, HostsFileNamesResolveIpv4First)
{
    struct Case {
        const char* host;
        const char* address;
    };
    const Case cases[] = {
        {"dual.lume.test", "127.0.0.77"},
        {"six.lume.test", "fd00::78"},
        {"localhost", "127.0.0.1"},
        {"127.0.0.99", "127.0.0.99"},
    };
    StopSignal stop;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(QString(c.address), get_ip_address(c.host).toString());
        EXPECT_EQ(QString(c.address), get_ip_address(c.host, &stop).toString());
    }
    EXPECT_EQ(0u, nameServer.received());
}

// A device object that lives on (a status thread's manager keeps its
// own) must not take a look-up the stop cut for the printer's address.
TEST_F(NameServerTest, ALookUpCutByAStopIsDoneAgain)
{
    NetIO device;
    StopSignal stop;
    stop.request();
    device.setStopSignal(&stop);
    EXPECT_EQ(-1, device.resolveUrl("socket://dual.lume.test:9100"));
    EXPECT_STREQ("", device.getConnectTo());
    device.setStopSignal(nullptr);
    EXPECT_EQ(0, device.resolveUrl("socket://dual.lume.test:9100"));
    EXPECT_STREQ("127.0.0.77", device.getConnectTo());
    EXPECT_EQ(0u, nameServer.received());
}

TEST_F(NameServerTest, HostNameLookUpEndsWithinOneSecondOfAStop)
{
    struct Case {
        const char* name;  // looked up with the silent name server
        // The look-up under a stop; true when it came back empty-handed.
        std::function<bool(const StopSignal*)> lookUp;
    };
    const Case cases[] = {
        {"printer-1.lume.test",
         [](const StopSignal* stop) {
             return get_ip_address("printer-1.lume.test", stop).isNull();
         }},
        {"printer-2.lume.test",
         [](const StopSignal* stop) {
             char resolved[256];
             return cups_resolve_uri("ipp://printer-2.lume.test/ipp/print", resolved,
                                     sizeof(resolved), stop)
                 == -1;
         }},
        // A scan's query: the CUPS resolver's look-up, then the device's.
        {"printer-3.lume.test",
         [](const StopSignal* stop) {
             return query_printer(net_test::printer_for("socket://printer-3.lume.test:9100"), stop)
                        .result
                 != 0;
         }},
        // A kept manager's device: the type's resolution, then the device's.
        {"printer-4.lume.test",
         [](const StopSignal* stop) {
             DeviceManager manager;
             Printer_struct printer = net_test::printer_for("socket://printer-4.lume.test:9100");
             DeviceIO* device = manager.getDevice(&printer, stop);
             return device && device->stopSignal() == stop && *device->getConnectTo() == '\0';
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StopSignal stop;
        std::atomic<bool> returned {false};
        bool emptyHanded = false;
        std::thread asker([&] {
            emptyHanded = c.lookUp(&stop);
            returned = true;
        });
        EXPECT_TRUE(lume_test::wait_until(
            [&] { return nameServer.lookups(c.name, NameQuery::A) > 0; }, milliseconds(10000)));
        const Clock::time_point stopped = Clock::now();
        stop.request();
        lume_test::wait_until([&] { return returned.load(); }, milliseconds(30000));
        EXPECT_LE(ms_since(stopped), 1000);
        asker.join();
        EXPECT_TRUE(emptyHanded);
    }
}
