// The status poller against the private scheduler and SNMP agents: the
// initial list, one scan's values, the schedule (with a short tick), list
// requests from another thread during a slow scan and destruction during
// a scan.
#include "status/device/devicemanager.h"
#include "status/device/usbio.h"
#include "status/log/filelocker.h"
#include "status/lumetray/lumetray.h"
#include "status/poller/watcher.h"
#include "tests/status/poller/poller_suite.h"
#include "tests/support/cupsd_fixture.h"

#include <gtest/gtest.h>

#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <map>
#include <string>
#include <vector>

using namespace poller_test;
using lume_test::LogMark;

namespace {

// Records the tick of every poll and of every scan, and counts the
// published lists.
class ProbeWatcher : public Watcher {
public:
    ProbeWatcher()
    {
        connect(this, &Watcher::update_printerinfo_list, [this] {
            QMutexLocker lock(&recordMutex);
            scanTicks.push_back(tick);
            QList<PrinterInfo_struct> list;
            get_printerinfo_list(list);
            listSizes.push_back(list.size());
            ++scans;
        });
    }
    // Its records are used by the loop: stop and join before they go.
    ~ProbeWatcher() override { stopAndJoin(); }
    std::vector<int> pollTicksCopy()
    {
        QMutexLocker lock(&recordMutex);
        return pollTicks;
    }
    std::vector<int> scanTicksCopy()
    {
        QMutexLocker lock(&recordMutex);
        return scanTicks;
    }

    QMutex recordMutex;
    std::vector<int> pollTicks, scanTicks, listSizes;
    std::atomic<int> scans {0};

    // Records every tick; the test may also call it itself for one scan.
    void poll() override
    {
        if (!isRunning()) {  // called by the test itself
            Watcher::poll();
            return;
        }
        {
            QMutexLocker lock(&recordMutex);
            pollTicks.push_back(tick);
        }
        Watcher::poll();
    }
};

std::map<std::string, PrinterInfo_struct> by_name(const QList<PrinterInfo_struct>& list)
{
    std::map<std::string, PrinterInfo_struct> m;
    for (const PrinterInfo_struct& info : list)
        m[info.printer.name] = info;
    return m;
}

// True when nobody holds the USB lock file or the process-wide USB mutex.
bool usb_locks_free()
{
    FileLocker file;
    if (file.trylock("/tmp/.stm_lock") != 0)
        return false;
    file.unlock();
    if (!usb_access_mutex.tryLock())
        return false;
    usb_access_mutex.unlock();
    return true;
}

}  // namespace

TEST_F(PollerPeers, InitialListHasEveryPrinterNotRead)
{
    Watcher watcher;
    QList<PrinterInfo_struct> list;
    EXPECT_EQ(0, watcher.get_printerinfo_list(list));
    ASSERT_EQ(4, list.size());
    for (const PrinterInfo_struct& info : list) {
        SCOPED_TRACE(info.printer.name);
        EXPECT_EQ(-1, info.printer.status);
        EXPECT_EQ(-1, info.printer.tonerLevel);
        EXPECT_EQ(-1, info.printer.drumLevel);
        EXPECT_TRUE(all_unknown(info.status));
    }
    // Same order as the reader's list.
    EXPECT_STREQ("decoded", list[0].printer.name);
    EXPECT_STREQ("nosts", list[1].printer.name);
    EXPECT_STREQ("silent", list[2].printer.name);
    EXPECT_STREQ("usbq", list[3].printer.name);
}

TEST_F(PollerPeers, FirstScanAtOnceWithEachPrintersState)
{
    StatusReader::setTiming(50000, 6);
    ProbeWatcher watcher;
    const auto start = Clock::now();
    watcher.start();
    ASSERT_TRUE(wait_until([&] { return watcher.scans > 0; }, milliseconds(10000)));
    // Only the silent printer's SNMP time-outs delay it; no 18 s wait.
    EXPECT_LT(Clock::now() - start, milliseconds(12000));
    EXPECT_EQ(std::vector<int> {0}, watcher.scanTicksCopy());
    QList<PrinterInfo_struct> list;
    watcher.get_printerinfo_list(list);
    auto m = by_name(list);
    ASSERT_EQ(4u, m.size());

    struct Expect {
        const char* name;
        int status, toner, drum, rawStatus;
    };
    const Expect rows[] = {
        {"decoded", kDecodedCode, kDecodedToner, -1, kDecodedCode},
        {"nosts", -1, -1, -1, 255},   // device id without "STS:"
        {"silent", -1, -1, -1, 255},  // no agent answers
        {"usbq", kUsbCode, kUsbToner, kUsbDrum, kUsbCode},
    };
    for (const Expect& e : rows) {
        SCOPED_TRACE(e.name);
        const PrinterInfo_struct& info = m[e.name];
        EXPECT_EQ(e.status, info.printer.status);
        EXPECT_EQ(e.toner, info.printer.tonerLevel);
        EXPECT_EQ(e.drum, info.printer.drumLevel);
        EXPECT_EQ(e.rawStatus, info.status.PrinterStatus);
        EXPECT_EQ(e.toner, info.status.TonelStatusLevelK);
        EXPECT_STREQ(e.name, info.printer.name);
    }
}

// The scan asks the printers in list order: once "nosts" has answered
// without a status block, the silent printer holds the scan.
void wait_until_the_silent_printer_is_asked(const LogMark& mark)
{
    ASSERT_TRUE(wait_until([&] { return mark.since().find("STS: not found") != std::string::npos; },
                           milliseconds(10000)));
}

TEST_F(PollerPeers, ListRequestDuringASlowScanGetsThePublishedList)
{
    StatusReader::setTiming(50000, 6);
    LogMark mark;
    ProbeWatcher watcher;
    watcher.start();
    wait_until_the_silent_printer_is_asked(mark);
    ASSERT_EQ(0, watcher.scans.load()) << "the scan was expected to wait for the silent printer";
    QList<PrinterInfo_struct> list;
    const auto start = Clock::now();
    watcher.get_printerinfo_list(list);
    EXPECT_LT(Clock::now() - start, milliseconds(100));
    ASSERT_EQ(4, list.size());
    for (const PrinterInfo_struct& info : list)
        EXPECT_EQ(-1, info.printer.status) << info.printer.name;
}

// A stop ends the silent printer's wait and the scan at once: the owner
// waits neither for the other printers nor for a tick, nothing half-read
// is published, and no USB lock stays held.
TEST_F(PollerPeers, DestroyingDuringAScanEndsItAtOnce)
{
    StatusReader::setTiming(500000, 6);
    LogMark mark;
    auto* watcher = new ProbeWatcher;
    watcher->start();
    wait_until_the_silent_printer_is_asked(mark);
    ASSERT_EQ(0, watcher->scans.load());
    std::atomic<int> seen {0};
    QObject::connect(watcher, &Watcher::update_printerinfo_list, [&] { ++seen; });
    const auto deleting = Clock::now();
    delete watcher;
    EXPECT_LT(ms_since(deleting), 1000);
    EXPECT_EQ(0, seen.load());
    EXPECT_TRUE(usb_locks_free());
}

// Between scans the thread sleeps its tick; a stop ends that sleep too.
TEST_F(PollerPeers, DestroyingBetweenScansReturnsAtOnce)
{
    StatusReader::setTiming(60000000, 6);  // a minute a tick
    auto* watcher = new ProbeWatcher;
    watcher->start();
    ASSERT_TRUE(wait_until([&] { return watcher->scans >= 1; }, milliseconds(20000)));
    const auto deleting = Clock::now();
    delete watcher;
    EXPECT_LT(ms_since(deleting), 100);
}

TEST_F(PollerPeers, UsbQueueBusyPrintingIsNotAsked)
{
    ProbeWatcher watcher;
    ASSERT_GT(peers->cupsd().submitJob("usbq"), 0) << peers->cupsd().lastError();
    bed->clearRequests();
    watcher.poll();  // tick 0: a scan
    QList<PrinterInfo_struct> list;
    watcher.get_printerinfo_list(list);
    auto m = by_name(list);
    EXPECT_EQ(250, m["usbq"].printer.status);
    EXPECT_EQ(-1, m["usbq"].printer.tonerLevel);
    EXPECT_EQ(-1, m["usbq"].printer.drumLevel);
    EXPECT_EQ(250, m["usbq"].status.PrinterStatus);
    EXPECT_EQ(-1, m["usbq"].status.TonelStatusLevelK);
    EXPECT_TRUE(bed->requests(usbPrinter).empty()) << "the printing device was touched";

    // Once the job is gone, the device is read again.
    ASSERT_TRUE(peers->cupsd().cancelJobs("usbq")) << peers->cupsd().lastError();
    watcher.poll();
    watcher.get_printerinfo_list(list);
    m = by_name(list);
    EXPECT_EQ(kUsbCode, m["usbq"].printer.status);
    EXPECT_EQ(kUsbToner, m["usbq"].printer.tonerLevel);
    EXPECT_GT(bed->count(usbPrinter, lume_test::UsbRequest::Control), 0);
    EXPECT_TRUE(usb_locks_free());
}

TEST_F(PollerPeers, DeviceManagerClosesItsUsbDeviceWhenDestroyed)
{
    Printer_struct usb;
    {
        StatusReader reader;
        ASSERT_GE(reader.get_printer_from_current_list("usbq", usb), 0);
    }
    auto* manager = new DeviceManager;
    DeviceIO* device = manager->getDevice(&usb);
    ASSERT_NE(nullptr, device);
    ASSERT_EQ(1, device->type());
    ASSERT_EQ(0, device->openPrinter(&usb, 0));
    EXPECT_FALSE(usb_locks_free());
    delete manager;  // left open on purpose
    EXPECT_TRUE(usb_locks_free());

    // So the next query gets the device.
    DeviceIO* fresh = DeviceManager::new_device(&usb);
    ASSERT_NE(nullptr, fresh);
    static_cast<UsbIO*>(fresh)->setLockWaitMs(200);
    PrinterInfo_struct info;
    info.printer = usb;
    EXPECT_EQ(0, Lumetray::getDeviceStatus(fresh, &info));
    EXPECT_EQ(kUsbCode, info.status.PrinterStatus);
    fresh->close();
    delete fresh;
}

class PollerNoSupported : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        net_test::ensure_app_and_log();
        cupsd = new lume_test::CupsdFixture;
        ASSERT_TRUE(cupsd->start()) << cupsd->lastError();
        ASSERT_TRUE(cupsd->addQueue("other", "socket://127.0.0.63:9100", "Acme Inkblaster 9"))
            << cupsd->lastError();
    }
    static void TearDownTestSuite()
    {
        delete cupsd;
        cupsd = nullptr;
    }
    void TearDown() override { StatusReader::setTiming(3000000, 6); }
    static inline lume_test::CupsdFixture* cupsd = nullptr;
};

TEST_F(PollerNoSupported, EmptyListsStillTickAndPublish)
{
    StatusReader::setTiming(2000, 6);
    ProbeWatcher watcher;
    Printer_struct p;
    EXPECT_EQ(-1, watcher.get_printer_from_current_list("other", p));
    watcher.start();
    ASSERT_TRUE(wait_until([&] { return watcher.scans >= 13; }, milliseconds(10000)));
    watcher.stopAndJoin();
    QMutexLocker lock(&watcher.recordMutex);
    for (int size : watcher.listSizes)
        EXPECT_EQ(0, size);
    EXPECT_GE(watcher.pollTicks.size(), 68u);
}

TEST_F(PollerNoSupported, ScansAtEveryScanPeriodAndAgainAfterTheWrap)
{
    for (int period : {6, 4}) {
        SCOPED_TRACE(period);
        StatusReader::setTiming(1000, period);
        ProbeWatcher watcher;
        watcher.start();
        ASSERT_TRUE(
            wait_until([&] { return watcher.pollTicksCopy().size() >= 70; }, milliseconds(10000)));
        watcher.stopAndJoin();
        const std::vector<int> polls = watcher.pollTicksCopy();
        // The counter runs 0..60 and starts again at 0: 61 values.
        for (size_t i = 0; i < 70; ++i)
            ASSERT_EQ(int(i % 61), polls[i]) << i;
        // A scan due at the last poll may be cut by the stop, which comes
        // while the loop runs on; a cut scan publishes nothing. Every
        // earlier one is published.
        std::vector<int> expected;
        for (size_t i = 0; i + 1 < polls.size(); ++i)
            if (polls[i] % period == 0)
                expected.push_back(polls[i]);
        std::vector<int> scans = watcher.scanTicksCopy();
        if (polls.back() % period == 0 && scans.size() == expected.size() + 1)
            expected.push_back(polls.back());
        EXPECT_EQ(expected, scans);
        if (period == 6) {
            // 0, 6, ..., 60 and at once 0 again.
            ASSERT_GE(scans.size(), 13u);
            EXPECT_EQ(60, scans[10]);
            EXPECT_EQ(0, scans[11]);
        }
    }
}
