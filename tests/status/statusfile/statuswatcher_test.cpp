// The status watcher: its list from CUPS and from the status file, the
// current printer, pushed device ids, its own per-tick query and its query
// thread, and shutdown during a slow query.
#include "status/records/status_codes.h"
#include "status/statusfile/statuswatcher.h"
#include "tests/status/statusfile/statusfile_suite.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

using namespace statusfile_test;

namespace {
std::vector<std::string> names(StatusWatcher& watcher)
{
    QList<Printer_struct> list;
    watcher.get_printers(&list);
    std::vector<std::string> out;
    for (const Printer_struct& p : list)
        out.push_back(p.name);
    return out;
}

// Counts the watcher's signals, whatever thread emits them.
struct Signals {
    explicit Signals(StatusWatcher& w)
    {
        QObject::connect(&w, &StatusWatcher::update_printerlist, [this] { ++lists; });
        QObject::connect(&w, &StatusWatcher::update_current_printer_status, [this] { ++statuses; });
    }
    std::atomic<int> lists {0}, statuses {0};
};

// Until the log holds `needle` after the mark.
bool wait_logged(const lume_test::LogMark& mark, const std::string& needle)
{
    return wait_until([&] { return mark.since().find(needle) != std::string::npos; },
                      milliseconds(4000));
}

// A child of the watcher made before its query thread, so the watcher's
// ~QObject deletes it first. Should the query thread still run then, the
// witness waits for its next call on the watcher, whose parts are gone.
class NextCallWitness : public QObject {
public:
    explicit NextCallWitness(QObject* watcher) : QObject(watcher) { }
    ~NextCallWitness() override
    {
        if (!queryThread)
            return;  // stopped and deleted with the watcher whole
        wait_logged(lume_test::LogMark(), "current printer has changed");
    }
    QPointer<QThread> queryThread;
};

}  // namespace

using StatusWatcherTest = StatusFilePeers;

TEST_F(StatusWatcherTest, ListFromCupsAndTheCurrentPrinter)
{
    StatusWatcher watcher;
    Signals sig(watcher);
    EXPECT_EQ(names(watcher), (std::vector<std::string> {"gone", "shared1", "shared2", "usbq"}));
    watcher.get_printer_list();
    EXPECT_EQ(sig.lists, 0) << "the same list again is no change";

    lume_test::LogMark mark;
    watcher.set_current_printer("Shared1");
    watcher.set_current_printer("shared1");
    watcher.set_current_printer("shared1");
    EXPECT_EQ(mark.since(), "not valid printer\nset current printer:shared1 \n");
    EXPECT_EQ(watcher.get_current_printer(), "shared1");
    PrinterInfo_struct info;
    watcher.get_current_printer_info(&info);
    EXPECT_STREQ(info.printer.deviceUri, kSharedUri) << "the found record is kept";
    EXPECT_EQ(info.status.PrinterStatus, -1);

    const PRINTER_STATUS block = lume_test::status_block(7, 20, 60);
    const QString id = QString::fromLatin1(lume_test::device_id_with_status(block, "X").c_str());
    watcher.set_device_id("shared2", id);  // not the current printer
    watcher.set_device_id("shared1", "MFG:Marlix;");
    EXPECT_EQ(sig.statuses, 0);
    watcher.set_device_id("shared1", id);
    EXPECT_EQ(sig.statuses, 1);
    watcher.get_current_printer_info(&info);
    EXPECT_EQ(info.printer.status, usb_error_printing);
    EXPECT_EQ(info.status.PrinterStatus, 7);
    EXPECT_EQ(info.status.TonelStatusLevelK, 20);
}

TEST_F(StatusWatcherTest, ListFromTheStatusFileAndItsOwnQuery)
{
    ListSource fromFile(false);
    Printer_struct usb;
    memset(&usb, 0, sizeof(usb));
    strcpy(usb.name, "usbq");
    strcpy(usb.makeAndModel, "Marlix LP2200");
    strcpy(usb.deviceUri, "usb://Marlix/LP2200?serial=LUME80USB");
    Printer_struct acme = usb;
    strcpy(acme.name, "acme");
    strcpy(acme.makeAndModel, "Acme Inkblaster 9");
    ASSERT_EQ(StatusManager().savePrintersToFile({usb, acme}), 0);

    StatusWatcher watcher;
    Signals sig(watcher);
    EXPECT_EQ(names(watcher), std::vector<std::string> {"usbq"});
    watcher.set_current_printer("usbq");
    watcher.start();
    // The per-tick query reaches the selected USB printer.
    ASSERT_TRUE(wait_until(
        [&] {
            PrinterInfo_struct info;
            watcher.get_current_printer_info(&info);
            return info.status.PrinterStatus == kUsbCode;
        },
        milliseconds(8000)));
    // The info is stored before the signal is emitted.
    EXPECT_TRUE(wait_until([&] { return sig.statuses >= 1; }, milliseconds(4000)));

    Printer_struct later = usb;
    strcpy(later.name, "shared1");
    ASSERT_EQ(StatusManager().savePrintersToFile({usb, later}), 0);
    EXPECT_TRUE(wait_until([&] { return sig.lists == 1; }, milliseconds(4000)));
    EXPECT_EQ(names(watcher), (std::vector<std::string> {"shared1", "usbq"}));
}

TEST_F(StatusWatcherTest, TheQueryThreadServesOnlyTheCurrentPrinter)
{
    auto* watcher = new StatusWatcher;
    Signals sig(*watcher);
    watcher->setStatusThread(new WatcherStatusThread("shared2", watcher));
    auto* query = watcher->findChild<WatcherStatusThread*>();
    ASSERT_NE(query, nullptr);
    lume_test::LogMark mark;
    query->start();
    EXPECT_TRUE(wait_logged(mark, "current printer has changed to  ,not shared2"));
    EXPECT_EQ(sig.statuses, 0);

    watcher->set_current_printer("shared2");
    ASSERT_TRUE(wait_until([&] { return sig.statuses >= 1; }, milliseconds(8000)));
    PrinterInfo_struct info;
    watcher->get_current_printer_info(&info);
    EXPECT_STREQ(info.printer.name, "shared2");
    EXPECT_EQ(info.status.PrinterStatus, kNetCode);
    delete watcher;  // the query thread goes first
}

// A query thread made with the watcher as its parent but never attached
// asks the watcher all the same; the watcher stops it before its parts go.
TEST_F(StatusWatcherTest, AnUnattachedQueryThreadStopsBeforeTheWatcherGoes)
{
    auto* watcher = new StatusWatcher;
    watcher->set_current_printer("shared1");
    auto* witness = new NextCallWitness(watcher);
    auto* query = new WatcherStatusThread("shared2", watcher);
    witness->queryThread = query;
    lume_test::LogMark mark;
    query->start();
    ASSERT_TRUE(wait_logged(mark, "current printer has changed to shared1 ,not shared2"));
    delete watcher;
}

TEST_F(StatusWatcherTest, ShutdownDuringASlowQuery)
{
    struct Case {
        const char* what;
        bool ownQuery;
    };
    SilentQueue silent;
    ASSERT_TRUE(silent.ok) << peers->cupsd().lastError();
    for (const Case& c : {Case {"query thread", false}, Case {"own query", true}}) {
        SCOPED_TRACE(c.what);
        ListSource source(!c.ownQuery);
        if (c.ownQuery) {
            Printer_struct record;
            memset(&record, 0, sizeof(record));
            strcpy(record.name, "silent");
            strcpy(record.makeAndModel, "Marlix LP2200");
            strcpy(record.deviceUri, kSilentUri);
            ASSERT_EQ(StatusManager().savePrintersToFile({record}), 0);
        }
        auto* watcher = new StatusWatcher;
        watcher->set_current_printer("silent");
        if (!c.ownQuery) {
            auto* query = new WatcherStatusThread("silent", watcher);
            watcher->setStatusThread(query);
            query->start();
        }
        watcher->start();
        ASSERT_TRUE(
            wait_until_waiting_for_snmp(c.ownQuery ? "StatusWatcher" : "WatcherStatusThread"));
        const auto start = Clock::now();
        delete watcher;
        EXPECT_LT(ms_since(start), 1000);  // the stop ends the SNMP wait
    }
}
