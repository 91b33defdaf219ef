// The whole lumetray program in a private network whose name server never
// answers, with network printers named by host name and by IP address:
// SIGINT ends it within a second, with status 0, at each moment of a scan
// (the CUPS resolver looking the printer's name up, the device looking it
// up again, the SNMP wait of a silent printer named by address) and between
// scans. The resolver here gives a look-up up after 5 s instead of glibc's
// 10: five times the bound, so a run that waits for a look-up misses it by
// far, and a scan takes 16 s instead of 26. The timed runs leave out
// LeakSanitizer's scan at exit, which under load costs more than the
// program's own shutdown (other program tests check the leaks); the bound
// tells a wait for a look-up apart from the sanitizers' exit work, and
// bench/poll_bench keeps the tight figure of a Release build.
#include "tests/app/tray_process.h"
#include "tests/support/private_network_peers.h"
#include "tests/support/syscall_state.h"
#include "tests/support/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <sys/syscall.h>
#include <sys/wait.h>

using lume_test::Clock;
using lume_test::ms_since;
using lume_test::NameQuery;
using std::chrono::milliseconds;

namespace {

const bool entered = lume_test::registerPrivateNetwork({{}, "timeout:5 attempts:1"});

constexpr const char* kPrinterName = "printer.lume.test";
constexpr const char* kSilentHost = "127.0.0.71";

class SilentNameServerProgram : public lume_test::PrivateNetworkPeers<> {
protected:
    // In scan order: a printer named by host name, one by an address that
    // never answers, and last one whose answer lacks a status block, which
    // logs "STS: not found" once a scan.
    static void SetUpTestSuite()
    {
        startPeers({{"alpha", "socket://printer.lume.test:9100", "Marlix LP2200"},
                    {"beta", "socket://127.0.0.71:9100", "Marlix LP2200"},
                    {"zeta", "socket://127.0.0.72:9100", "Marlix LP2200"}},
                   {{"127.0.0.72", "MFG:Marlix;CMD:PJL,KHPL;MDL:LP2200;CLS:PRINTER;"}},
                   {kSilentHost});
    }
};

// The run is up: its main thread waits in the event loop, so what SIGINT
// costs is its shutdown, not the rest of its start-up.
bool event_loop_waits(pid_t pid)
{
    const long call = lume_test::blocked_syscall(pid, pid);
#ifdef SYS_poll
    if (call == SYS_poll)
        return true;
#endif
    return call == SYS_ppoll;
}

// The status thread of a run sleeps between ticks.
bool status_thread_sleeps(pid_t pid)
{
    for (pid_t tid : lume_test::threads_named("Watcher", pid))
        if (lume_test::blocked_syscall(pid, tid) == SYS_futex)
            return true;
    return false;
}

}  // namespace

TEST_F(SilentNameServerProgram, SigintEndsTheRunWithinOneSecondAtAnyMoment)
{
    struct Moment {
        const char* what;
        // Whether the run has got there; `log` is its log file.
        std::function<bool(pid_t pid, const std::string& log)> reached;
    };
    // Counted from the start of each run.
    size_t lookupsBefore = 0, snmpBefore = 0;
    const Moment moments[] = {
        {"the CUPS resolver looks the printer's name up",
         [&](pid_t, const std::string&) {
             return nameServer.lookups(kPrinterName, NameQuery::A) >= lookupsBefore + 1;
         }},
        {"the device looks the printer's name up again",
         [&](pid_t, const std::string&) {
             return nameServer.lookups(kPrinterName, NameQuery::A) >= lookupsBefore + 2;
         }},
        {"the printer named by address keeps its SNMP answer back",
         [&](pid_t, const std::string&) {
             return peers->silentRequests(kSilentHost) > snmpBefore;
         }},
        {"between scans",
         [&](pid_t pid, const std::string& log) {
             return read_file(log).find("STS: not found\n") != std::string::npos
                 && status_thread_sleeps(pid);
         }},
    };
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.what);
        lookupsBefore = nameServer.lookups(kPrinterName, NameQuery::A);
        snmpBefore = peers->silentRequests(kSilentHost);
        TrayRoot root("lumetray-dns");
        TrayOptions options;
        options.args = {"-hide"};
        options.check_leaks = false;
        options.env = {"CUPS_SERVER=" + peers->cupsd().server(),
                       "LUMETRAY_SNMP_PORT=" + std::to_string(peers->port())};
        TrayProcess tray(root, options);
        std::string log;
        ASSERT_TRUE(tray.wait_for_banner(&log)) << tray.err;
        ASSERT_TRUE(lume_test::wait_until(
            [&] { return m.reached(tray.pid(), log) && event_loop_waits(tray.pid()); },
            milliseconds(30000), milliseconds(5)))
            << read_file(log);

        ASSERT_EQ(0, kill(tray.pid(), SIGINT));
        const Clock::time_point interrupted = Clock::now();
        const int status = tray.wait();
        EXPECT_LE(ms_since(interrupted), 1000);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << tray.err;
        EXPECT_NE(std::string::npos, read_file(log).find("SIGINT quit\n"));
    }
}
