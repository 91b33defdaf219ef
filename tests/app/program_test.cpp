// The whole lumetray program against real peers: a private scheduler with
// supported and unsupported queues, SNMP agents on loopback (on a free port
// that the run gets in LUMETRAY_SNMP_PORT) and a simulated USB printer. Its
// log lists the printers, the second scan follows the first 18 seconds
// later (real timing), and SIGINT ends it promptly, with status 0: the
// stop ends the status thread's sleep or device wait at once.
#include "tests/app/tray_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/printer_peers.h"
#include "tests/support/usb_printer_fixture.h"
#include "tests/support/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace {
using lume_test::Clock;
using std::chrono::duration_cast;
using std::chrono::milliseconds;

// Waits until the log holds `needle` at least `times` times; the time it
// was first seen to, or false.
bool wait_for_count(const std::string& log, const std::string& needle, size_t times,
                    milliseconds timeout, Clock::time_point* at)
{
    if (!lume_test::wait_until([&] { return lume_test::count(read_file(log), needle) >= times; },
                               timeout, milliseconds(20)))
        return false;
    *at = Clock::now();
    return true;
}
}  // namespace

TEST(Program, PollsEveryPrinterAndStopsOnSigint)
{
    // The simulated device's files must be visible to the run, whose /tmp
    // is private.
    char bedDir[] = "/var/tmp/lume_bed_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(bedDir));
    setenv("TMPDIR", bedDir, 1);
    lume_test::UsbPrinterBed bed;
    ASSERT_TRUE(bed.ok()) << bed.lastError();
    lume_test::UsbPrinterSpec spec;
    spec.serial = "LUME66USB";
    spec.deviceId = lume_test::usb_device_id_text(lume_test::usb_status_block(0, 70, 90));
    const int usbPrinter = bed.add(spec);
    ASSERT_GE(usbPrinter, 0) << bed.lastError();

    lume_test::PrinterPeers peers;
    const PRINTER_STATUS block = lume_test::status_block(0, 80, 60);
    // "nosts" logs "STS: not found" once per scan, which marks the scans.
    ASSERT_TRUE(peers.start({{"alpha", "socket://127.0.0.66:9100", "Marlix LP2200"},
                             {"nosts", "socket://127.0.0.67:9100", "Marlix LP2200"},
                             {"usbq", "usb://Marlix/LP2200?serial=LUME66USB", "Marlix LP2200"},
                             {"other", "socket://127.0.0.66:9100", "Acme Inkblaster 9"}},
                            {{"127.0.0.66", lume_test::device_id_with_status(block, "LP2200")},
                             {"127.0.0.67", "MFG:Marlix;CMD:PJL,KHPL;MDL:LP2200;CLS:PRINTER;"}}))
        << peers.lastError();

    TrayRoot root("lumetray-poll");
    TrayOptions options;
    options.args = {"-hide"};
    options.env = {"CUPS_SERVER=" + peers.cupsd().server(),
                   "LUMETRAY_SNMP_PORT=" + std::to_string(peers.port())};
    TrayProcess tray(root, options);
    std::string log;
    ASSERT_TRUE(tray.wait_for_banner(&log)) << tray.err;

    Clock::time_point first, second;
    ASSERT_TRUE(wait_for_count(log, "STS: not found\n", 1, milliseconds(10000), &first))
        << read_file(log);
    const std::string text = read_file(log);
    for (const char* name : {"alpha", "nosts", "usbq"})
        EXPECT_NE(std::string::npos,
                  text.find(std::string("supported Model Marlix LP2200, name ") + name + "\n\n"))
            << text;
    EXPECT_NE(std::string::npos, text.find("not supported Model Acme Inkblaster 9, name other\n\n"))
        << text;

    ASSERT_TRUE(wait_for_count(log, "STS: not found\n", 2, milliseconds(25000), &second))
        << read_file(log);
    // The USB printer is asked in every scan.
    EXPECT_GE(bed.count(usbPrinter, lume_test::UsbRequest::Control), 2);
    const auto gap = duration_cast<milliseconds>(second - first).count();
    EXPECT_GE(gap, 17500);
    EXPECT_LE(gap, 20000);

    const auto interrupted = Clock::now();
    ASSERT_EQ(0, kill(tray.pid(), SIGINT));
    const int status = tray.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << tray.err;
    // The stop itself takes a fraction of a second; the sanitizers' exit
    // work takes seconds on a loaded machine.
    EXPECT_LT(Clock::now() - interrupted, milliseconds(10000));
    EXPECT_NE(std::string::npos, read_file(log).find("SIGINT quit\n"));
    EXPECT_EQ(std::string::npos, tray.err.find("QThread: Destroyed")) << tray.err;

    unsetenv("TMPDIR");
    rmdir(bedDir);
}
