// The current-printer status thread in a private network whose name server
// never answers, following a printer named by host name: deleting the
// running thread ends its query within a second, whether the manager is
// resolving the URI for the device type or the device is looking the name
// up, and nothing is saved for the cut query. The resolver gives a look-up
// up after 3 s, three times the bound.
#include "status/statusfile/statusthread.h"
#include "tests/status/device/net_test_app.h"
#include "tests/status/store/status_dir.h"
#include "tests/support/private_network_peers.h"
#include "tests/support/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>

using lume_test::Clock;
using lume_test::ms_since;
using lume_test::NameQuery;
using std::chrono::milliseconds;

namespace {

const bool entered = lume_test::registerPrivateNetwork({{}, "timeout:3 attempts:1"});

constexpr const char* kPrinterName = "printer-in-hall.lume.test";

// The status file and its lock lie in a temporary folder of each test.
class StatusThreadNameServer : public lume_test::PrivateNetworkPeers<lume_test::StatusDir> {
protected:
    static void SetUpTestSuite()
    {
        net_test::ensure_app_and_log();
        startPeers({{"hall", "socket://printer-in-hall.lume.test:9100", "Marlix LP2200"}});
    }
};

}  // namespace

TEST_F(StatusThreadNameServer, DeletingTheThreadEndsItsQueryWithinOneSecond)
{
    struct Moment {
        const char* what;
        size_t lookups;  // of the printer's name, counted from the thread's start
    };
    const Moment moments[] = {
        {"the manager resolves the URI for the device type", 1},
        {"the device looks the printer's name up", 2},
    };
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.what);
        const size_t before = nameServer.lookups(kPrinterName, NameQuery::A);
        auto* thread = new StatusThread;
        thread->set_current_printer("hall");
        thread->start();
        const bool reached = lume_test::wait_until(
            [&] { return nameServer.lookups(kPrinterName, NameQuery::A) >= before + m.lookups; },
            milliseconds(15000), milliseconds(5));
        const Clock::time_point stopped = Clock::now();
        delete thread;
        EXPECT_LE(ms_since(stopped), 1000);
        ASSERT_TRUE(reached) << "the query never got there";
        PRINTER_STATUS block;
        EXPECT_NE(0, StatusManager().getStatusFromFile("hall", &block))
            << "a cut query saves nothing";
    }
}
