// The CUPS queries when no scheduler answers (CUPS_SERVER points at a
// closed loopback port), set against a scheduler that answers but has no
// queues.
#include "status/cups/cupsquery.h"
#include "tests/support/cupsd_suite.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using lume_test::LogMark;

namespace {

class DeadScheduler : public lume_test::CupsdSuite<DeadScheduler> {
protected:
    // The suite starts a scheduler in its dead state instead of the default. LogCapture is set up
    // before it starts, so that LogMark can read what the queries log.
    static void SetUpTestSuite()
    {
        lume_test::LogCapture::instance();
        cupsd = new lume_test::CupsdFixture;
        ASSERT_TRUE(cupsd->startDead()) << cupsd->lastError();
    }
};

// Counts each record through ctx and returns 1. The count shows whether any record was delivered
// at all.
int count_printer(void* ctx, Printer_struct*)
{
    ++*static_cast<int*>(ctx);
    return 1;
}

TEST_F(DeadScheduler, EnumerationFails)
{
    int calls = 0;
    // The free function and CupsManager must both report -1 without calling the callback once.
    EXPECT_EQ(cups_get_printers(count_printer, &calls), -1);
    EXPECT_EQ(calls, 0);
    CupsManager manager;
    EXPECT_EQ(manager.getPrinters(count_printer, &calls), -1);
    EXPECT_EQ(calls, 0);
}

TEST_F(DeadScheduler, ProcessingTestAnswersYesOnACupsError)
{
    LogMark mark;
    // On a CUPS error the processing test answers 1, not 0. rfind with position 0 checks that the
    // log text starts with the given prefix.
    EXPECT_EQ(cups_get_printer_status("usb://Marlix/LP2200?serial=A1"), 1);
    EXPECT_EQ(mark.since().rfind("cups get printer: ", 0), 0u) << mark.since();
}

TEST_F(DeadScheduler, JobListIsAnError)
{
    int calls = 0;
    LogMark mark;
    auto cb = [](void* ctx, Job_struct*) { ++*static_cast<int*>(ctx); };
    // The error result 1 holds both for a named queue and for no queue with "all".
    EXPECT_EQ(cups_get_job(cb, &calls, "lp2200", nullptr), 1);
    EXPECT_EQ(cups_get_job(cb, &calls, nullptr, "all"), 1);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(mark.since().rfind("cups: ", 0), 0u) << mark.since();
}

TEST_F(DeadScheduler, GettersFindNothing)
{
    EXPECT_EQ(cups_get_default_printer(), nullptr);
    // No scheduler, so no destination of that name: the buffer keeps what
    // it held.
    char buffer[64] = "old";
    EXPECT_EQ(cups_get_printer_make_and_model("lp2200", buffer, sizeof(buffer)), 0);
    EXPECT_STREQ(buffer, "old");
    // Device listing fails with -1, even with no callback given.
    EXPECT_EQ(cups_get_devices("usb", 1, nullptr, nullptr), -1);
}

// The default suite start, unlike the dead one above. It shows that a scheduler with no queues
// gives 0, not the -1 of a dead scheduler.
class EmptyScheduler : public lume_test::CupsdSuite<EmptyScheduler> { };

TEST_F(EmptyScheduler, NoQueuesIsNoFailure)
{
    int calls = 0;
    EXPECT_EQ(cups_get_printers(count_printer, &calls), 0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(cups_get_job([](void*, Job_struct*) {}, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(cups_get_default_printer(), nullptr);
}

}  // namespace
