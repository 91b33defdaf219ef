// The status saver service against the private scheduler, an SNMP agent
// and a simulated USB printer: groups by device URI, saved results, threads
// retired when queues go, one request at a time per device, pushed device
// ids, the sequential writer, its last clear after every other write and
// past a brief hold of the lock, several writers ending with one last
// clear, logged only when it leaves records, and shutdown during a slow
// query.
#include "status/query/printer_list.h"
#include "status/statusfile/statussaver.h"
#include "tests/status/statusfile/statusfile_suite.h"
#include "tests/support/file_lock_holder.h"
#include "tests/support/private_tmp.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstring>
#include <memory>
#include <thread>

static const bool private_tmp = lume_test::registerPrivateTmp();

using namespace statusfile_test;

namespace {
int stored_count()
{
    int n = 0;
    StatusManager().getPrintersFromFile(
        [](void* d, Printer_struct*) { return ++*static_cast<int*>(d), 1; }, &n);
    return n;
}

// An owner that only publishes the supported queues, so nothing but its
// sequential writer touches the file.
struct QueuesOwner : QObject, PrinterListOwner {
    QList<Printer_struct> printer_list() override
    {
        return PrinterList::fromCups(PrinterList::ModelLog::Quiet).records();
    }
};

// Holds the status lock from another process (taken as soon as the
// service's writers let go of it) until `ms` after releaseLater(), or
// without that call until it goes.
class BriefHold {
public:
    explicit BriefHold(int ms) : ms_(ms) { held_ = holder_.hold(status_lock_file, 10); }
    ~BriefHold()
    {
        if (releaser_.joinable())
            releaser_.join();
    }
    bool held() const { return held_; }
    void releaseLater()
    {
        releaser_ = std::thread([this] {
            std::this_thread::sleep_for(milliseconds(ms_));
            holder_.release();
        });
    }

private:
    int ms_;
    bool held_ = false;
    lume_test::FileLockHolder holder_;
    std::thread releaser_;
};

bool file_is_empty()
{
    return QFile(QString::fromLocal8Bit(status_file)).size() == 0;
}

// An owner that publishes no printer: its writer only clears the file.
struct NoQueuesOwner : QObject, PrinterListOwner {
    QList<Printer_struct> printer_list() override { return {}; }
};

constexpr const char* kNotCleared = "status file not cleared:";
}  // namespace

using StatusSaverTest = StatusFilePeers;

TEST_F(StatusSaverTest, EveryDeviceIsAskedOnceAndEveryQueueSaved)
{
    lume_test::LogMark mark;
    auto saver = std::make_unique<StatusSaver>();
    saver->start();
    PrinterInfo_struct info;
    ASSERT_TRUE(wait_until(
        [&] {
            return stored_info("shared2", &info) && stored_info("usbq", &info)
                && stored_info("gone", &info);
        },
        milliseconds(8000)));
    EXPECT_EQ(stored_count(), 4) << "the supported queues are listed";
    EXPECT_EQ(saver->thread_count(), 3) << "two queues on one device make one group";

    struct Expect {
        const char* name;
        int code;
    };
    for (const Expect& e :
         {Expect {"shared1", kNetCode}, Expect {"shared2", kNetCode}, Expect {"usbq", kUsbCode}}) {
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(stored_info(e.name, &info));
        EXPECT_STREQ(info.printer.name, e.name);
        EXPECT_TRUE(info.printer.isConnected);
        EXPECT_EQ(info.printer.status, 0);
        EXPECT_EQ(info.status.PrinterStatus, e.code);
    }
    EXPECT_FALSE(stored_info("other", &info));
    const std::string log = mark.since();
    EXPECT_NE(log.find("update shared1 result:0 ,status:5\n"), std::string::npos);
    EXPECT_NE(log.find("update shared2 result:0 ,status:5\n"), std::string::npos);

    // An absent USB printer fails: saved as not connected.
    ASSERT_TRUE(stored_info("gone", &info));
    EXPECT_FALSE(info.printer.isConnected);
    EXPECT_EQ(info.printer.status, -1);
    EXPECT_EQ(info.status.PrinterStatus, 255);
    EXPECT_EQ(info.status.TonelStatusLevelK, -1);
}

TEST_F(StatusSaverTest, ASlowDeviceIsNotAskedAgainWhileItsQueryRuns)
{
    SilentQueue silent;
    ASSERT_TRUE(silent.ok) << peers->cupsd().lastError();
    lume_test::LogMark mark;
    auto saver = std::make_unique<StatusSaver>();
    saver->start();
    // Passes come every 120 ms; the silent device fails after about 6 s.
    PrinterInfo_struct info;
    ASSERT_TRUE(
        wait_until([&] { return stored_info("silent", &info); }, milliseconds(kSlowQueryBoundMs)));
    EXPECT_FALSE(info.printer.isConnected);
    EXPECT_EQ(info.status.PrinterStatus, 255);
    const auto start = Clock::now();
    saver.reset();
    EXPECT_LT(ms_since(start), 1000);  // a query in progress ends on the stop
    const std::string all = mark.since();
    EXPECT_LE(lume_test::count(all, "update silent result"), 2u);
    EXPECT_GE(lume_test::count(all, "update shared1 result"), 20u);
}

TEST_F(StatusSaverTest, ThreadsRetireWhenQueuesGo)
{
    StatusSaver saver;
    saver.start();
    ASSERT_TRUE(wait_until([&] { return saver.thread_count() == 3; }, milliseconds(8000)));
    ASSERT_TRUE(peers->cupsd().removeQueue("usbq")) << peers->cupsd().lastError();
    ASSERT_TRUE(peers->cupsd().removeQueue("gone")) << peers->cupsd().lastError();
    EXPECT_TRUE(wait_until([&] { return saver.thread_count() == 1 && stored_count() == 2; },
                           milliseconds(8000)));
    ASSERT_TRUE(
        peers->cupsd().addQueue("gone", "usb://Marlix/LP2200?serial=LUME80GONE", "Marlix LP2200"));
    ASSERT_TRUE(
        peers->cupsd().addQueue("usbq", "usb://Marlix/LP2200?serial=LUME80USB", "Marlix LP2200"));
    EXPECT_TRUE(wait_until([&] { return saver.thread_count() == 3; }, milliseconds(8000)));
}

TEST_F(StatusSaverTest, PushedDeviceIdsAreSavedForKnownPrintersOnly)
{
    StatusSaver saver;
    saver.start();
    // A pass has handed its groups to the per-device threads.
    ASSERT_TRUE(
        wait_until([&] { return saver.printer_list().size() == 4 && saver.thread_count() == 3; },
                   milliseconds(8000)));
    // The passes' own results would overwrite ours: stop the service, the
    // per-device threads with their requests included, first.
    saver.stopAndJoin();
    EXPECT_EQ(saver.thread_count(), 0);
    StatusManager().clearFile();

    const PRINTER_STATUS block = lume_test::status_block(9, 33, 60);
    const QString withStatus
        = QString::fromLatin1(lume_test::device_id_with_status(block, "LP2200").c_str());
    struct Case {
        const char* printer;
        QString deviceId;
        bool saved;
    };
    const Case cases[] = {
        {"shared1", withStatus, true},
        {"nosuchqueue", withStatus, false},
        {"Shared2", withStatus, false},
        {"shared2", "MFG:Marlix;MDL:LP2200;", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printer);
        lume_test::LogMark mark;
        saver.set_device_id(c.printer, c.deviceId);
        PrinterInfo_struct info;
        ASSERT_EQ(stored_info(c.printer, &info), c.saved);
        EXPECT_EQ(mark.since().find("filter update") != std::string::npos, c.saved);
        if (c.saved) {
            EXPECT_STREQ(info.printer.name, c.printer);
            EXPECT_STREQ(info.printer.deviceUri, kSharedUri);
            EXPECT_TRUE(info.printer.isConnected);
            EXPECT_EQ(info.printer.status, 0);
            EXPECT_EQ(info.status.PrinterStatus, 9);
            EXPECT_EQ(info.status.TonelStatusLevelK, 33);
            EXPECT_NE(mark.since().find("filter update shared1 result:0 ,status:9\n"),
                      std::string::npos);
        }
    }
}

TEST_F(StatusSaverTest, OneRequestAtATimePerDevice)
{
    SingelStatusThread thread;
    Printer_struct silent;
    memset(&silent, 0, sizeof(silent));
    strcpy(silent.name, "silent");
    strcpy(silent.deviceUri, kSilentUri);
    thread.printerlist = {silent};
    thread.start();
    EXPECT_TRUE(thread.get_status());
    EXPECT_FALSE(thread.get_status()) << "the first request is still running";
    PrinterInfo_struct info;
    ASSERT_TRUE(
        wait_until([&] { return stored_info("silent", &info); }, milliseconds(kSlowQueryBoundMs)));
}

TEST_F(StatusSaverTest, TheSequentialWriterSavesAndLeavesAnEmptyFile)
{
    Printer_struct stale;
    memset(&stale, 0, sizeof(stale));
    strcpy(stale.name, "stale");
    ASSERT_EQ(StatusManager().savePrinterToFile(&stale), 0);
    {
        StatusSaverThread orphan(nullptr);
        EXPECT_EQ(stored_count(), 0) << "construction empties the file";
        orphan.start();
        EXPECT_TRUE(orphan.wait(2000)) << "without a saver it returns at once";
    }

    QueuesOwner owner;
    ASSERT_EQ(owner.printer_list().size(), 4);
    auto* writer = new StatusSaverThread(&owner);
    writer->start();
    PrinterInfo_struct info;
    ASSERT_TRUE(wait_until([&] { return stored_info("usbq", &info); }, milliseconds(8000)));
    EXPECT_EQ(info.status.PrinterStatus, kUsbCode);
    EXPECT_TRUE(info.printer.isConnected);
    delete writer;
    EXPECT_TRUE(file_is_empty()) << "the writer's loop empties the file as it ends";
}

// Another process (a reader) holds the lock for a moment just as the writer
// is stopped: its last clear waits for it.
TEST_F(StatusSaverTest, TheLastClearOutlastsABriefHoldOfTheLock)
{
    QueuesOwner owner;
    auto* writer = new StatusSaverThread(&owner);
    writer->start();
    PrinterInfo_struct info;
    ASSERT_TRUE(wait_until([&] { return stored_info("usbq", &info); }, milliseconds(8000)));
    BriefHold hold(400);
    ASSERT_TRUE(hold.held());
    hold.releaseLater();
    const auto start = Clock::now();
    delete writer;
    EXPECT_LT(ms_since(start), 2000);
    EXPECT_TRUE(file_is_empty());
    EXPECT_EQ(stored_count(), 0);
}

// The whole service shut down while its writers wait for a lock held
// elsewhere: none of them writes after the sequential writer's last clear.
// Which waiting writer gets the lock first is a race, so three rounds.
TEST_F(StatusSaverTest, NoWriteOfTheServiceComesAfterTheLastClear)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto saver = std::make_unique<StatusSaver>();
        saver->start();
        ASSERT_TRUE(wait_until([&] { return saver->thread_count() == 3; }, milliseconds(8000)));
        auto* writer = new StatusSaverThread(saver.get());
        writer->start();
        PrinterInfo_struct info;
        ASSERT_TRUE(wait_until(
            [&] { return stored_info("shared1", &info) && stored_info("usbq", &info); },
            milliseconds(8000)));
        // Taken when a per-device thread has a save to make: the pass saves
        // the list before it hands out requests, so this takes a few tries.
        const auto groupWaits = [] {
            return lume_test::wait_named_thread_blocked_in("SingelStatusThread", SYS_futex,
                                                           milliseconds(50));
        };
        std::unique_ptr<BriefHold> hold;
        for (int attempt = 0; attempt < 200 && !hold; ++attempt) {
            hold = std::make_unique<BriefHold>(400);
            ASSERT_TRUE(hold->held());
            if (!groupWaits())
                hold.reset();
        }
        ASSERT_TRUE(hold) << "no per-device thread ever waited for the lock";
        hold->releaseLater();
        const auto start = Clock::now();
        saver.reset();
        EXPECT_LT(ms_since(start), 2000);
        EXPECT_TRUE(file_is_empty());
        for (const char* name : {"shared1", "shared2", "usbq", "gone"})
            EXPECT_FALSE(stored_info(name, &info)) << name;
    }
}

// A saver with several sequential writers, deleted while another process
// holds the lock: the writers are stopped together and one clear follows
// them all, so the lock costs one wait and a failed clear one log line.
TEST_F(StatusSaverTest, SeveralSequentialWritersEndWithOneLastClear)
{
    struct Case {
        const char* what;
        int holdMs;  // how long the lock stays held after the stop; -1: for good
        bool cleared;
    };
    const Case cases[] = {
        {"the lock held for good", -1, false},
        {"the lock held for 0.4 s", 400, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto saver = std::make_unique<StatusSaver>();
        saver->start();
        for (int i = 0; i < 3; ++i)
            (new StatusSaverThread(saver.get()))->start();
        PrinterInfo_struct info;
        ASSERT_TRUE(wait_until([&] { return stored_info("usbq", &info); }, milliseconds(8000)));
        BriefHold hold(c.holdMs);
        ASSERT_TRUE(hold.held());
        if (c.holdMs >= 0)
            hold.releaseLater();
        lume_test::LogMark mark;
        const auto start = Clock::now();
        saver.reset();
        EXPECT_LE(ms_since(start), 1500);
        EXPECT_EQ(file_is_empty(), c.cleared);
        EXPECT_EQ(lume_test::count(mark.since(), kNotCleared), c.cleared ? 0u : 1u)
            << mark.since();
    }
}

// A last clear that cannot take the lock is logged only when the file
// still holds records: an empty file was cleared all the same.
TEST_F(StatusSaverTest, AFailedLastClearIsLoggedOnlyOverRecords)
{
    for (bool recordLeft : {false, true}) {
        SCOPED_TRACE(recordLeft ? "a record left" : "the file empty");
        NoQueuesOwner owner;
        auto writer = std::make_unique<StatusSaverThread>(&owner);
        writer->start();
        if (recordLeft) {
            Printer_struct left;
            memset(&left, 0, sizeof(left));
            strcpy(left.name, "left");
            ASSERT_EQ(StatusManager().savePrinterToFile(&left), 0);
        }
        BriefHold hold(-1);
        ASSERT_TRUE(hold.held());
        lume_test::LogMark mark;
        writer.reset();
        EXPECT_EQ(file_is_empty(), !recordLeft);
        EXPECT_EQ(lume_test::count(mark.since(), kNotCleared), recordLeft ? 1u : 0u)
            << mark.since();
    }
}
