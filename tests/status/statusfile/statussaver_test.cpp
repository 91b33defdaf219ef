// The status saver service against the private scheduler, an SNMP agent
// and a simulated USB printer: groups by device URI, saved results, threads
// retired when queues go, one request at a time per device, pushed device
// ids, the sequential writer, and shutdown during a slow query.
#include "status/query/printer_list.h"
#include "status/statusfile/statussaver.h"
#include "tests/status/statusfile/statusfile_suite.h"
#include "tests/support/private_tmp.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstring>
#include <memory>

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

    // An owner that only publishes the supported queues, so nothing but the
    // writer touches the file.
    struct Owner : QObject, PrinterListOwner {
        QList<Printer_struct> printer_list() override
        {
            return PrinterList::fromCups(PrinterList::ModelLog::Quiet).records();
        }
    } owner;
    ASSERT_EQ(owner.printer_list().size(), 4);
    auto* writer = new StatusSaverThread(&owner);
    writer->start();
    PrinterInfo_struct info;
    ASSERT_TRUE(wait_until([&] { return stored_info("usbq", &info); }, milliseconds(8000)));
    EXPECT_EQ(info.status.PrinterStatus, kUsbCode);
    EXPECT_TRUE(info.printer.isConnected);
    delete writer;
    QFile file(QString::fromLocal8Bit(status_file));
    EXPECT_EQ(file.size(), 0) << "the writer's loop empties the file as it ends";
}

TEST_F(StatusSaverTest, ShutdownDuringASlowQuery)
{
    // Every class of the service is destroyed while the silent device is
    // being asked; the saver takes its sequential writer down first.
    SilentQueue silent;
    ASSERT_TRUE(silent.ok) << peers->cupsd().lastError();
    auto* saver = new StatusSaver;
    saver->start();
    ASSERT_TRUE(wait_until([&] { return saver->printer_list().size() == 5; }, milliseconds(8000)));
    auto* writer = new StatusSaverThread(saver);
    writer->start();
    // The silent device is being asked by both.
    ASSERT_TRUE(wait_until_waiting_for_snmp("SingelStatusThread"));
    ASSERT_TRUE(wait_until_waiting_for_snmp("StatusSaverThread"));
    const auto start = Clock::now();
    delete saver;
    EXPECT_LT(ms_since(start), 1000);  // the stop ends both SNMP waits
}
