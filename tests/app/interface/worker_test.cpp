// The worker and the interface object with a real status poller against a
// private scheduler and SNMP agent: command answers, published lists that
// reach the GUI thread through the queued relay, and shutdown during a slow
// scan.
#include "app/interface/commands.h"
#include "app/interface/uinterface.h"
#include "app/interface/worker.h"
#include "status/records/record_metatypes.h"
#include "status/poller/statusreader.h"
#include "tests/status/device/net_test_app.h"
#include "tests/support/printer_peers.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kCode = 5;
constexpr int kToner = 80;

struct Result {
    int cmd;
    int result;
    QVariant data;
    QThread* thread;
};

// Runs the GUI thread's event loop until cond holds or the time is up.
bool process_until(const std::function<bool()>& cond, milliseconds timeout)
{
    const auto end = Clock::now() + timeout;
    while (!cond()) {
        if (Clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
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
        // "zslow" has no agent: each scan waits for its SNMP time-outs.
        ASSERT_TRUE(peers->start(
            {{"alpha", "socket://127.0.0.64:9100", "Marlix LP2200"},
             {"zslow", "socket://127.0.0.65:9100", "Marlix LP2200"}},
            {{"udp:127.0.0.64:161", lume_test::device_id_with_status(block, "LP2200")}}))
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

    // The first scan waits for "zslow"; these commands are answered before it.
    ui.setcurrentPrinter("alpha");     // CmdCurrentPrinter: no answer
    ui.setCmd(7, "alpha");             // unknown: no answer
    ui.setCmdCurrent(CmdPrinterList);  // the list published so far
    ASSERT_TRUE(process_until([&] { return !results.empty(); }, milliseconds(2000)));
    process_until([] { return false; }, milliseconds(300));
    ASSERT_EQ(1u, results.size()) << "CmdCurrentPrinter and 7 bring no answer";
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

    // The scan's list arrives without being asked, with the decoded values.
    ASSERT_TRUE(process_until([&] { return results.size() >= 2; }, milliseconds(12000)));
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
    QObject::connect(ui, &UInterface::cmdResult, &receiver, [&](int, int, QVariant) { ++results; });
    // After the first scan's list, the next scan (6 ticks later) is slow.
    ASSERT_TRUE(process_until([&] { return results >= 1; }, milliseconds(12000)));
    process_until([] { return false; }, milliseconds(800));
    ASSERT_EQ(1, results);

    const auto deleting = Clock::now();
    delete ui;
    // The stop ends the SNMP wait of the scan in progress: no waiting for
    // its time-outs of several seconds, and no list from the cut scan.
    EXPECT_LT(Clock::now() - deleting, milliseconds(1000));
    process_until([] { return false; }, milliseconds(300));
    EXPECT_EQ(1, results);
}

TEST_F(WorkerPeers, DeletingTheWorkerJoinsItsPoller)
{
    // Deleted in the thread that made it; the status thread is mid-scan.
    auto* worker = new Worker;
    int results = 0;
    QObject::connect(worker, &Worker::cmdResult, [&](int, int, QVariant) { ++results; });
    QThread::msleep(300);
    const auto deleting = Clock::now();
    delete worker;  // would abort if the poller's thread were still running
    EXPECT_LT(Clock::now() - deleting, milliseconds(1000));
    EXPECT_EQ(0, results) << "the scan in progress was cut short, not published";
}
