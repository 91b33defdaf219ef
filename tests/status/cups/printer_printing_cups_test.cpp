// The busy-printing check of a USB queue against a private scheduler: the
// queue-processing test of its device URI, then the job listing of its
// name, with names that a shell would read as commands.
#include "status/cups/cupsquery.h"
#include "status/shell/printer_printing.h"
#include "tests/support/cupsd_suite.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class PrinterPrinting : public lume_test::CupsdSuite<PrinterPrinting> {
protected:
    static bool exists(const std::string& path)
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }
};

TEST_F(PrinterPrinting, QueueWithAJobHeldPrintingIsBusy)
{
    const std::string uri = "usb://Marlix/LP2200?serial=BUSY1";
    ASSERT_TRUE(cupsd->addQueue("usb_busy", uri, "Marlix LP2200")) << cupsd->lastError();
    ASSERT_TRUE(cupsd->addQueue("usb_idle", "usb://Marlix/LP2200?serial=IDLE1", "Marlix LP2200"))
        << cupsd->lastError();

    EXPECT_EQ(cups_get_printer_status(uri.c_str()), 0);
    EXPECT_FALSE(printer_is_printing("usb_busy"));

    ASSERT_GT(cupsd->submitJob("usb_busy"), 0) << cupsd->lastError();
    EXPECT_EQ(cups_get_printer_status(uri.c_str()), 1);
    EXPECT_TRUE(printer_is_printing("usb_busy"));
    EXPECT_FALSE(printer_is_printing("usb_idle"));
    EXPECT_FALSE(printer_is_printing("usb"));  // a part of the busy name
    EXPECT_FALSE(printer_is_printing("no_such_queue"));

    ASSERT_TRUE(cupsd->cancelJobs("usb_busy")) << cupsd->lastError();
    EXPECT_FALSE(printer_is_printing("usb_busy"));
}

TEST_F(PrinterPrinting, ShellCharactersInANameStayPartOfTheName)
{
    // The scheduler refuses spaces, quotes, '/', '\\', '?' and '#' in
    // names; everything else a shell would act on is allowed.
    const std::string marker = cupsd->dir() + "/injected";
    const std::string names[] = {
        "semi;touch${IFS}injected",
        "sub$(touch${IFS}injected)",
        "tick`touch${IFS}injected`|cat&",
    };
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    int n = 0;
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const std::string uri = "usb://Marlix/LP2200?serial=SHELL" + std::to_string(++n);
        ASSERT_TRUE(cupsd->addQueue(name, uri, "Marlix LP2200")) << cupsd->lastError();

        const QString queue = QString::fromStdString(name);
        ASSERT_EQ(chdir(cupsd->dir().c_str()), 0);
        EXPECT_FALSE(printer_is_printing(queue));
        ASSERT_GT(cupsd->submitJob(name), 0) << cupsd->lastError();
        EXPECT_EQ(cups_get_printer_status(uri.c_str()), 1);
        EXPECT_TRUE(printer_is_printing(queue));
        EXPECT_FALSE(exists(marker));
        ASSERT_TRUE(cupsd->cancelJobs(name)) << cupsd->lastError();
    }
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(PrinterPrinting, NameThatBeginsWithADashIsTheQueueNotAnOption)
{
    // "-l" and "-d" are lpstat options; another queue's job must not count
    // for them, nor the job of a queue whose name holds theirs.
    const std::string names[] = {"-l", "-d"};
    ASSERT_TRUE(cupsd->addQueue("other", "usb://Marlix/LP2200?serial=DASH0", "Marlix LP2200"))
        << cupsd->lastError();
    ASSERT_TRUE(cupsd->addQueue("a.-l", "usb://Marlix/LP2200?serial=DASH1", "Marlix LP2200"))
        << cupsd->lastError();
    ASSERT_GT(cupsd->submitJob("other"), 0) << cupsd->lastError();
    ASSERT_GT(cupsd->submitJob("a.-l"), 0) << cupsd->lastError();
    int n = 1;
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const std::string uri = "usb://Marlix/LP2200?serial=DASH" + std::to_string(++n);
        ASSERT_TRUE(cupsd->addQueue(name, uri, "Marlix LP2200")) << cupsd->lastError();
        const QString queue = QString::fromStdString(name);
        EXPECT_FALSE(printer_is_printing(queue));
        const int job = cupsd->submitJob(name);
        ASSERT_GT(job, 0) << cupsd->lastError();
        EXPECT_TRUE(printer_is_printing(queue));
        ASSERT_TRUE(cupsd->cancelJob(name, job)) << cupsd->lastError();
        EXPECT_FALSE(printer_is_printing(queue));
    }
    ASSERT_TRUE(cupsd->cancelJobs("other")) << cupsd->lastError();
    ASSERT_TRUE(cupsd->cancelJobs("a.-l")) << cupsd->lastError();
}

}  // namespace
