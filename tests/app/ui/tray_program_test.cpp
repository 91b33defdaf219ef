// The whole lumetray program, started hidden under Xvfb with a tray host,
// against a private scheduler with one network queue whose SNMP agent (on
// a free port that the run gets in LUMETRAY_SNMP_PORT) reports ready, then
// a paper jam, then ready again: the log shows the alert balloon and the
// recovery balloon, in that order.
#include "tests/app/tray_process.h"
#include "tests/support/cupsd_fixture.h"
#include "tests/support/snmpd_fixture.h"
#include "tests/support/wait_until.h"
#include "tests/support/xvfb_fixture.h"

#include "status/records/records.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const kHost = "127.0.0.71";

std::string device_id(int status, int toner)
{
    PRINTER_STATUS block;
    memset(&block, 0, sizeof(block));
    block.TonelStatusLevelK = uint8_t(toner);
    block.DrumStatusLifeRemain = 90;
    block.PrinterStatus = uint8_t(status);
    const QByteArray raw(reinterpret_cast<const char*>(&block), sizeof(block));
    return "MFG:Marlix;CMD:KHPL;MDL:LP2200;STS:" + raw.toBase64().toStdString() + ";";
}

// The child's ASan options without strict string checks (the X11 keyboard
// library trips them, harmlessly).
std::string asan_options()
{
    const char* env = getenv("ASAN_OPTIONS");
    std::string options = env ? env : "";
    const std::string strict = "strict_string_checks=1";
    const size_t at = options.find(strict);
    if (at != std::string::npos)
        options.replace(at, strict.size(), "strict_string_checks=0");
    return "ASAN_OPTIONS=" + options;
}

// True when the file holds `needle` after offset *at; *at then moves just
// past it.
bool find_after(const std::string& path, const std::string& needle, size_t* at)
{
    const size_t found = read_file(path).find(needle, *at);
    if (found == std::string::npos)
        return false;
    *at = found + needle.size();
    return true;
}

}  // namespace

TEST(TrayProgram, AlertAndRecoveryBalloonsOfANetworkPrinter)
{
    using std::chrono::seconds;
    lume_test::CupsdFixture cups;
    ASSERT_TRUE(cups.start()) << cups.lastError();
    ASSERT_TRUE(
        cups.addQueue("office", std::string("socket://") + kHost + ":9100", "Marlix LP2200"))
        << cups.lastError();
    SnmpdFixture snmpd;
    std::string why;
    ASSERT_TRUE(snmpd.startOnFreePort({kHost}, device_id(0, 80), &why)) << why;
    lume_test::XvfbFixture x;
    ASSERT_TRUE(x.start()) << x.lastError();

    TrayRoot root("tray-balloons");
    TrayOptions options;
    options.args = {"-hide"};
    options.env = {"CUPS_SERVER=" + cups.server(),
                   "QT_QPA_PLATFORM=xcb",
                   "DISPLAY=" + x.display(),
                   "DBUS_SESSION_BUS_ADDRESS",
                   "LUMETRAY_SNMP_PORT=" + std::to_string(snmpd.port()),
                   asan_options()};
    TrayProcess tray(root, options);
    std::string log;
    ASSERT_TRUE(tray.wait_for_banner(&log)) << tray.err;

    // Waits, while the run lasts, until the log holds `needle` after `at`.
    size_t at = 0;
    const auto logged = [&](const std::string& needle, seconds limit) {
        bool found = false;
        lume_test::wait_until(
            [&] {
                found = find_after(log, needle, &at);
                return found || !tray.running();
            },
            limit, std::chrono::milliseconds(100));
        return found;
    };

    // The first scan runs at once and finds the printer ready; the next one
    // comes 18 s later. The agent logs each request before it answers, and
    // the status changes only after the first one was answered.
    ASSERT_TRUE(logged("set current printer:office\n", seconds(30))) << read_file(log);
    ASSERT_TRUE(lume_test::wait_until(
        [&] { return snmpd.logText().find("Connection from UDP") != std::string::npos; },
        seconds(30), std::chrono::milliseconds(50)))
        << snmpd.logText();
    ASSERT_TRUE(snmpd.setDeviceId(device_id(189, 80), &why)) << why;
    ASSERT_TRUE(logged("tray add error map:office,189\n", seconds(40))) << read_file(log);
    ASSERT_TRUE(logged("tray:office status error:189\n", seconds(10))) << read_file(log);

    ASSERT_TRUE(snmpd.setDeviceId(device_id(0, 80), &why)) << why;
    ASSERT_TRUE(logged("tray add error map:office,0\n", seconds(40))) << read_file(log);
    ASSERT_TRUE(logged("tray:office status recover\n", seconds(10))) << read_file(log);

    ASSERT_EQ(kill(tray.pid(), SIGINT), 0);
    const int status = tray.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << tray.err;
    // One announcement each, and nothing more from the tray.
    const std::string text = read_file(log);
    size_t lines = 0;
    for (size_t p = text.find("tray"); p != std::string::npos; p = text.find("tray", p + 4))
        ++lines;
    EXPECT_EQ(lines, 4u) << text;
}
