// The worker and the interface object with a real status poller against a
// private scheduler, an SNMP agent and one that never answers: command
// answers, published lists that reach the GUI thread through the queued
// relay (the first scan's too, however late the GUI thread connects), and
// shutdown during a slow scan.
#include "app/interface/commands.h"
#include "app/interface/uinterface.h"
#include "app/interface/worker.h"
#include "status/records/record_metatypes.h"
#include "status/poller/statusreader.h"
#include "tests/status/device/net_test_app.h"
#include "tests/support/cupsd_fixture.h"
#include "tests/support/printer_peers.h"
#include "tests/support/wait_until.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using lume_test::Clock;
using std::chrono::milliseconds;

constexpr int kCode = 5;
constexpr int kToner = 80;
constexpr const char* kSlowHost = "127.0.0.65";
constexpr const char* kSlowUri = "socket://127.0.0.65:9100";

struct Result {
    int cmd;
    int result;
    QVariant data;
    QThread* thread;
};

// Runs the GUI thread's event loop until cond holds or the time is up.
bool process_until(const std::function<bool()>& cond, milliseconds timeout)
{
    return lume_test::wait_until(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            return cond();
        },
        timeout);
}

std::map<std::string, PrinterInfo_struct> by_name(const QVariant& data)
{
    std::map<std::string, PrinterInfo_struct> m;
    for (const PrinterInfo_struct& info : data.value<QList<PrinterInfo_struct>>())
        m[info.printer.name] = info;
    return m;
}

class WorkerPeers : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        net_test::ensure_app_and_log();
        register_record_metatypes();
        peers = new lume_test::PrinterPeers;
        const PRINTER_STATUS block = lume_test::status_block(kCode, kToner, 60);
        // "zslow"'s agent never answers: each scan waits for its SNMP
        // time-outs, and the requests it sees show when a scan asks it.
        ASSERT_TRUE(peers->start(
            {{"alpha", "socket://127.0.0.64:9100", "Marlix LP2200"},
             {"zslow", kSlowUri, "Marlix LP2200"}},
            {{"127.0.0.64", lume_test::device_id_with_status(block, "LP2200")}}, {kSlowHost}))
            << peers->lastError();
    }
    static void TearDownTestSuite()
    {
        delete peers;
        peers = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(nullptr, peers);
        StatusReader::setTiming(50000, 6);
    }
    void TearDown() override { StatusReader::setTiming(3000000, 6); }

    // Requests that reached "zslow" so far.
    static size_t slowAsked() { return peers->silentRequests(kSlowHost); }
    // Waits until a scan asks "zslow" again after `before` requests: the
    // scan is then in its slow part, seconds from its end.
    static bool waitForSlowQuery(size_t before)
    {
        return process_until([&] { return slowAsked() > before; }, milliseconds(12000));
    }

    static inline lume_test::PrinterPeers* peers = nullptr;
};

}  // namespace

TEST_F(WorkerPeers, CommandsAndPublishedListsReachTheGuiThread)
{
    UInterface ui;
    std::vector<Result> results;
    QObject receiver;
    QObject::connect(&ui, &UInterface::cmdResult, &receiver,
                     [&](int cmd, int result, QVariant data) {
                         results.push_back({cmd, result, data, QThread::currentThread()});
                     });
    std::vector<QString> sentNames;
    QObject::connect(&ui, &UInterface::cmdToWorker, &receiver,
                     [&](int, QString name, QVariant) { sentNames.push_back(name); });

    // The first scan waits for "zslow"; these commands are answered before
    // it, so by the time its list arrives, an answer to 5 or 7 would have
    // arrived too.
    ui.setcurrentPrinter("alpha");     // CmdCurrentPrinter: no answer
    ui.setCmd(7, "alpha");             // unknown: no answer
    ui.setCmdCurrent(CmdPrinterList);  // the list published so far
    ASSERT_TRUE(process_until([&] { return !results.empty(); }, milliseconds(2000)));
    // The scan's list arrives without being asked: the first one in which
    // "zslow" was read (and found silent).
    ASSERT_TRUE(process_until(
        [&] {
            return !results.empty()
                && by_name(results.back().data)["zslow"].status.PrinterStatus != -1;
        },
        milliseconds(12000)));
    ASSERT_EQ(2u, results.size()) << "commands 5 and 7 bring no answer";
    EXPECT_EQ((std::vector<QString> {"alpha", "alpha", "alpha"}), sentNames);
    EXPECT_EQ(CmdPrinterList, results[0].cmd);
    EXPECT_EQ(0, results[0].result);
    EXPECT_EQ(QCoreApplication::instance()->thread(), results[0].thread);
    auto initial = by_name(results[0].data);
    ASSERT_EQ(2u, initial.size());
    for (auto& [name, info] : initial) {
        EXPECT_EQ(-1, info.printer.status) << name;
        EXPECT_EQ(-1, info.status.PrinterStatus) << name;
    }

    // The scan's list, with the decoded values.
    const Result& scanned = results[1];
    EXPECT_EQ(CmdPrinterList, scanned.cmd);
    EXPECT_EQ(0, scanned.result);
    EXPECT_EQ(QCoreApplication::instance()->thread(), scanned.thread);
    auto m = by_name(scanned.data);
    ASSERT_EQ(2u, m.size());
    EXPECT_EQ(kCode, m["alpha"].printer.status);
    EXPECT_EQ(kToner, m["alpha"].printer.tonerLevel);
    EXPECT_EQ(60, m["alpha"].printer.drumLevel);
    EXPECT_EQ(kCode, m["alpha"].status.PrinterStatus);
    EXPECT_EQ(-1, m["zslow"].printer.status);
    EXPECT_EQ(255, m["zslow"].status.PrinterStatus);
}

TEST_F(WorkerPeers, DeletingTheInterfaceDuringAScanStopsEverythingAndDropsResults)
{
    auto* ui = new UInterface;
    int results = 0;
    QObject receiver;
    size_t askedByFirstScan = 0;
    QObject::connect(ui, &UInterface::cmdResult, &receiver, [&](int, int, QVariant) {
        if (++results == 1)
            askedByFirstScan = slowAsked();
    });
    // After the first scan's list, the next scan (6 ticks later) is slow.
    ASSERT_TRUE(process_until([&] { return results >= 1; }, milliseconds(12000)));
    ASSERT_TRUE(waitForSlowQuery(askedByFirstScan));
    ASSERT_EQ(1, results);

    const auto deleting = Clock::now();
    delete ui;
    // The stop ends the SNMP wait of the scan in progress: no waiting for
    // its time-outs of several seconds, and no list from the cut scan; the
    // threads are joined, so everything ever posted is delivered here.
    EXPECT_LT(Clock::now() - deleting, milliseconds(1000));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(1, results);
}

TEST_F(WorkerPeers, DeletingTheWorkerJoinsItsPoller)
{
    // Deleted in the thread that made it; the status thread is mid-scan.
    const size_t before = slowAsked();
    auto* worker = new Worker;
    int results = 0;
    QObject::connect(worker, &Worker::cmdResult, [&](int, int, QVariant) { ++results; });
    EXPECT_TRUE(waitForSlowQuery(before));
    const auto deleting = Clock::now();
    delete worker;  // would abort if the poller's thread were still running
    EXPECT_LT(Clock::now() - deleting, milliseconds(1000));
    EXPECT_EQ(0, results) << "the scan in progress was cut short, not published";
}

namespace {
// Holds the GUI thread where the interface object moves its worker to the
// worker thread, after making the worker and before connecting to it, as
// a loaded machine may preempt it there: until the worker has emitted a
// result (a first scan that ends at once), or at most 0.5 s.
class HoldWhileTheWorkerMoves : public QObject {
protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        auto* worker = qobject_cast<Worker*>(object);
        if (event->type() != QEvent::ThreadChange || !worker)
            return false;
        std::atomic<int> emitted {0};
        const QMetaObject::Connection c
            = QObject::connect(worker, &Worker::cmdResult, [&](int, int, QVariant) { ++emitted; });
        lume_test::wait_until([&] { return emitted > 0; }, milliseconds(500));
        QObject::disconnect(c);
        return false;
    }
};
}  // namespace

// With no scheduler the first scan lists nobody and ends at once, and the
// next comes 61 ticks of 2 s later: its list must reach the interface
// object however late the GUI thread connects to the worker.
TEST(InterfaceStart, TheFirstScansListReachesTheInterfaceObject)
{
    net_test::ensure_app_and_log();
    register_record_metatypes();
    lume_test::CupsdFixture dead;
    ASSERT_TRUE(dead.startDead()) << dead.lastError();
    StatusReader::setTiming(2000000, 61);
    HoldWhileTheWorkerMoves hold;
    QCoreApplication::instance()->installEventFilter(&hold);
    auto ui = std::make_unique<UInterface>();
    QCoreApplication::instance()->removeEventFilter(&hold);
    std::vector<Result> results;
    QObject receiver;
    QObject::connect(ui.get(), &UInterface::cmdResult, &receiver,
                     [&](int cmd, int result, QVariant data) {
                         results.push_back({cmd, result, data, QThread::currentThread()});
                     });
    EXPECT_TRUE(process_until([&] { return !results.empty(); }, milliseconds(5000)))
        << "the first scan's list went to nobody";
    ui.reset();
    StatusReader::setTiming(3000000, 6);
    ASSERT_EQ(1u, results.size());
    EXPECT_EQ(CmdPrinterList, results[0].cmd);
    EXPECT_TRUE(results[0].data.value<QList<PrinterInfo_struct>>().isEmpty());
}
