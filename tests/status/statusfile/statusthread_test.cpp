// The current-printer status thread: the selected printer's raw block in
// the status file, unknown names, a selection change during a slow query,
// stop before start and shutdown during a query.
#include "status/statusfile/statusthread.h"
#include "tests/status/statusfile/statusfile_suite.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace statusfile_test;

namespace {
bool stored_block(const char* name, PRINTER_STATUS* block)
{
    return StatusManager().getStatusFromFile(name, block) == 0;
}
}  // namespace

using StatusThreadTest = StatusFilePeers;

TEST_F(StatusThreadTest, TheSelectedPrintersBlockIsSaved)
{
    struct Case {
        const char* printer;
        int code;
    };
    for (const Case& c : {Case {"shared2", kNetCode}, Case {"usbq", kUsbCode}}) {
        SCOPED_TRACE(c.printer);
        StatusManager().clearFile();
        StatusThread thread;
        thread.set_current_printer(c.printer);
        EXPECT_TRUE(thread.is_locked_get_status());
        thread.start();
        PRINTER_STATUS block;
        ASSERT_TRUE(
            wait_until([&] { return stored_block(c.printer, &block); }, milliseconds(8000)));
        EXPECT_EQ(block.PrinterStatus, c.code);
        EXPECT_TRUE(wait_until([&] { return !thread.is_locked_get_status(); }, milliseconds(2000)));
        EXPECT_FALSE(stored_block("shared1", &block)) << "only the selected queue is asked";
        EXPECT_TRUE(thread.stop());
    }
}

TEST_F(StatusThreadTest, AnUnknownNameIsNeverAsked)
{
    StatusThread thread;
    thread.set_current_printer("other");  // a queue, but not supported
    const int before = peers->cupsd().requestsLogged("CUPS-Get-Printers");
    thread.start();
    // Two passes have listed the queues and gone by the name.
    ASSERT_TRUE(
        wait_until([&] { return peers->cupsd().requestsLogged("CUPS-Get-Printers") >= before + 3; },
                   milliseconds(10000)));
    EXPECT_TRUE(thread.is_locked_get_status());
    PRINTER_STATUS block;
    EXPECT_FALSE(stored_block("other", &block));
}

TEST_F(StatusThreadTest, ASelectionChangeDuringAQueryKeepsTheBlocksApart)
{
    SilentQueue silent;
    ASSERT_TRUE(silent.ok) << peers->cupsd().lastError();
    lume_test::LogMark mark;
    StatusThread thread;
    thread.set_current_printer("silent");
    thread.start();
    ASSERT_TRUE(wait_until_waiting_for_snmp("StatusThread"));  // the silent printer
    thread.set_current_printer("shared1");
    EXPECT_TRUE(thread.is_locked_get_status());

    // The silent printer's failure goes under its own name, into a block
    // of its own: 0xFF with the result's low byte, which is 0xFF for -1.
    PRINTER_STATUS block;
    ASSERT_TRUE(wait_until([&] { return stored_block("silent", &block); },
                           milliseconds(kSlowQueryBoundMs)));
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&block);
    for (size_t i : {0, 4, 6, 9, 74, 75, 76, 77, 80, 83, 100, 104})
        EXPECT_EQ(bytes[i], 0xFF) << "byte " << i;
    EXPECT_NE(mark.since().find("get status from device silent:fail!result:0xffffffff"),
              std::string::npos);
    // The new printer is pending until it has been asked itself.
    ASSERT_TRUE(wait_until([&] { return stored_block("shared1", &block); }, milliseconds(8000)));
    EXPECT_EQ(block.PrinterStatus, kNetCode);
    EXPECT_EQ(block.TonelStatusLevelK, kNetToner);
    EXPECT_TRUE(wait_until([&] { return !thread.is_locked_get_status(); }, milliseconds(2000)));
}

TEST_F(StatusThreadTest, StopBeforeStartAndDuringAQuery)
{
    {
        StatusThread thread;
        thread.stop();
        thread.start();
        EXPECT_TRUE(thread.wait(2000));
    }
    SilentQueue silent;
    ASSERT_TRUE(silent.ok) << peers->cupsd().lastError();
    StatusThread* thread = new StatusThread;
    thread->set_current_printer("silent");
    thread->start();
    ASSERT_TRUE(wait_until_waiting_for_snmp("StatusThread"));
    const auto start = Clock::now();
    delete thread;                     // no stop() first: the destructor asks for it
    EXPECT_LT(ms_since(start), 1000);  // the stop ends the SNMP wait
    PRINTER_STATUS block;
    EXPECT_FALSE(stored_block("silent", &block)) << "a stopped query saves nothing";
}
