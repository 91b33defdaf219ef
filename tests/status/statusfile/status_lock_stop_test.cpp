// Every status-file thread stops at once while another process holds the
// status lock: its wait for the lock ends on the stop, whether it is saving
// a record, the printer list or a raw block, or reading the list. The one
// wait the stop does not cut, the sequential writer's clear on its way
// out, gives up after its own second and says so in the log, since the
// file still holds a record.
#include "status/query/printer_list.h"
#include "status/statusfile/statussaver.h"
#include "status/statusfile/statusthread.h"
#include "status/statusfile/statuswatcher.h"
#include "tests/status/statusfile/statusfile_suite.h"
#include "tests/support/file_lock_holder.h"
#include "tests/support/open_watch.h"

#include <gtest/gtest.h>

#include <QObject>

#include <functional>
#include <memory>

using namespace statusfile_test;

namespace {
// Publishes the supported queue whose USB printer is absent: a quick
// failure, then a save.
struct GoneOwner : QObject, PrinterListOwner {
    QList<Printer_struct> printer_list() override
    {
        QList<Printer_struct> gone;
        for (const Printer_struct& p :
             PrinterList::fromCups(PrinterList::ModelLog::Quiet).records()) {
            if (PrinterList::named(p, "gone"))
                gone.append(p);
        }
        return gone;
    }
};
}  // namespace

using StatusLockStopTest = StatusFilePeers;

TEST_F(StatusLockStopTest, AThreadWaitingForTheStatusLockStopsAtOnce)
{
    GoneOwner owner;
    ASSERT_EQ(owner.printer_list().size(), 1);
    ListSource fromFile(false);  // the watcher reads its list from the file
    struct Case {
        const char* what;
        // Made while the lock is free: some constructors use the file.
        std::function<StoppableThread*()> make;
        std::function<void(StoppableThread*)> start;
        int boundMs = 1000;  // for stop and join
        const char* logged = nullptr;
    };
    const auto plain = [](StoppableThread* t) { t->start(); };
    const std::vector<Case> cases = {
        // A record left for the clear that fails, so it is logged.
        {"sequential writer: a save, then the clear on its way out",
         [&] {
             auto* writer = new StatusSaverThread(&owner);
             Printer_struct left = owner.printer_list().first();
             EXPECT_EQ(StatusManager().savePrinterToFile(&left), 0);
             return writer;
         },
         plain, 2000, "status file not cleared:"},
        {"group thread: the saves of its group",
         [&] {
             auto* thread = new SingelStatusThread;
             thread->printerlist = owner.printer_list();
             return thread;
         },
         [](StoppableThread* t) {
             t->start();
             static_cast<SingelStatusThread*>(t)->get_status();
         }},
        {"current-printer thread: its block",
         [] {
             auto* thread = new StatusThread;
             thread->set_current_printer("gone");
             return thread;
         },
         plain},
        {"saver: the printer list", [] { return new StatusSaver; }, plain},
        {"watcher: the list read from the file", [] { return new StatusWatcher; }, plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<StoppableThread> thread(c.make());
        lume_test::FileLockHolder holder;
        ASSERT_TRUE(holder.hold(status_lock_file));
        lume_test::OpenWatch tried(status_lock_file);
        ASSERT_TRUE(tried.ok());
        c.start(thread.get());
        ASSERT_TRUE(tried.waitForOpen(milliseconds(8000))) << "the lock was never tried";
        lume_test::LogMark mark;
        const auto start = Clock::now();
        thread.reset();
        EXPECT_LT(ms_since(start), c.boundMs);
        if (c.logged) {
            EXPECT_NE(mark.since().find(c.logged), std::string::npos) << mark.since();
        }
    }
}
