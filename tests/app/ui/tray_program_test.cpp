// The whole lumetray program, started hidden under Xvfb with a tray host,
// against a private scheduler with one network queue whose SNMP agent
// reports ready, then a paper jam, then ready again: the log shows the
// alert balloon and the recovery balloon, in that order.
#include "tests/app/tray_process.h"
#include "tests/support/cupsd_fixture.h"
#include "tests/support/snmpd_fixture.h"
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
#include <thread>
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

// Waits until the file holds `needle` after offset `from`; the offset
// just past it, or npos.
size_t wait_for(const std::string& path, const std::string& needle, size_t from, int seconds,
                TrayProcess* tray)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline && tray->running()) {
        const std::string text = read_file(path);
        const size_t at = text.find(needle, from);
        if (at != std::string::npos)
            return at + needle.size();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::string::npos;
}

}  // namespace

TEST(TrayProgram, AlertAndRecoveryBalloonsOfANetworkPrinter)
{
    std::string why;
    if (!udp_port_free(kHost, 161, &why))
        GTEST_SKIP() << "UDP port 161 on " << kHost << ": " << why;

    lume_test::CupsdFixture cups;
    ASSERT_TRUE(cups.start()) << cups.lastError();
    ASSERT_TRUE(
        cups.addQueue("office", std::string("socket://") + kHost + ":9100", "Marlix LP2200"))
        << cups.lastError();
    SnmpdFixture snmpd;
    ASSERT_TRUE(snmpd.start({std::string("udp:") + kHost + ":161"}, device_id(0, 80), &why)) << why;
    lume_test::XvfbFixture x;
    ASSERT_TRUE(x.start()) << x.lastError();

    TrayRoot root("tray-balloons");
    TrayOptions options;
    options.args = {"-hide"};
    options.env = {"CUPS_SERVER=" + cups.server(), "QT_QPA_PLATFORM=xcb", "DISPLAY=" + x.display(),
                   "DBUS_SESSION_BUS_ADDRESS", asan_options()};
    TrayProcess tray(root, options);
    std::string log;
    ASSERT_TRUE(tray.wait_for_banner(&log)) << tray.err;

    // The first scan runs at once and finds the printer ready; the next one
    // comes 18 s later.
    size_t at = wait_for(log, "set current printer:office\n", 0, 30, &tray);
    ASSERT_NE(at, std::string::npos) << read_file(log);
    std::this_thread::sleep_for(std::chrono::seconds(4));
    snmpd.stop();
    ASSERT_TRUE(snmpd.start({std::string("udp:") + kHost + ":161"}, device_id(189, 80), &why))
        << why;
    at = wait_for(log, "tray add error map:office,189\n", at, 40, &tray);
    ASSERT_NE(at, std::string::npos) << read_file(log);
    at = wait_for(log, "tray:office status error:189\n", at, 10, &tray);
    ASSERT_NE(at, std::string::npos) << read_file(log);

    snmpd.stop();
    ASSERT_TRUE(snmpd.start({std::string("udp:") + kHost + ":161"}, device_id(0, 80), &why)) << why;
    at = wait_for(log, "tray add error map:office,0\n", at, 40, &tray);
    ASSERT_NE(at, std::string::npos) << read_file(log);
    at = wait_for(log, "tray:office status recover\n", at, 10, &tray);
    ASSERT_NE(at, std::string::npos) << read_file(log);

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
