// The printer list reader and the current-printer reader against the
// private scheduler and SNMP agents.
#include "status/device/devicemanager.h"
#include "status/device/netio.h"
#include "status/poller/currentstatusreader.h"
#include "tests/status/poller/poller_suite.h"
#include "tests/support/private_tmp.h"
#include "tests/support/syscall_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <sys/syscall.h>

// The USB lock files of the poller tests live in /tmp: a private one.
static const bool private_tmp = lume_test::registerPrivateTmp();

using namespace poller_test;
using lume_test::LogMark;

namespace {

QStringList names_of(const QList<Printer_struct>& list)
{
    QStringList names;
    for (const Printer_struct& p : list)
        names << QString::fromUtf8(p.name);
    return names;
}

// Atomic because the reader's thread calls the factory.
std::atomic<int> devices_made {0};
DeviceIO* counting_factory(int type)
{
    ++devices_made;
    // Makes a NetIO only for type 2 and nothing for any other type.
    return type == 2 ? new NetIO : nullptr;
}

// Exposes the per-tick poll and, once, switches the selection inside the
// hook that runs before the device query.
class ProbeCurrentReader : public CurrentStatusReader {
public:
    // Read once by on_poll, then cleared, so the switch happens on a single poll.
    QString switchTo;
    std::atomic<int> updates {0};
    std::atomic<int> polls {0};
    void poll() override
    {
        ++polls;
        CurrentStatusReader::poll();
    }
    ProbeCurrentReader()
    {
        // Counts each announced status update.
        connect(this, &CurrentStatusReader::update_current_printer_status, [this] { ++updates; });
    }
    // The loop uses switchTo and updates: stop and join before they go.
    ~ProbeCurrentReader() override { stopAndJoin(); }

protected:
    void on_poll(PrinterInfo_struct*) override
    {
        if (!switchTo.isEmpty()) {
            set_current_printer(switchTo);
            switchTo.clear();
        }
    }
};

}  // namespace

// Building the reader reads the queue list and logs each queue, supported or not. Each log entry
// ends in a blank line.
TEST_F(PollerPeers, ReadsTheSupportedQueuesOnceAndLogsEveryQueue)
{
    LogMark mark;
    StatusReader reader;
    const std::string log = mark.since();
    for (const char* name : {"decoded", "nosts", "silent", "usbq"})
        EXPECT_NE(std::string::npos,
                  log.find(std::string("supported Model Marlix LP2200, name ") + name + "\n\n"))
            << log;
    EXPECT_NE(std::string::npos, log.find("not supported Model Acme Inkblaster 9, name other\n\n"))
        << log;

    QList<Printer_struct> list;
    // A queue added afterwards is not seen by the existing reader's list.
    ASSERT_TRUE(peers->cupsd().addQueue("later", "socket://127.0.0.60:9100", "Marlix LP2200"));
    Printer_struct found;
    // The reader's list is the one it read when it was built, so "later" is not found.
    EXPECT_EQ(-1, reader.get_printer_from_current_list("later", found));
    // get_printers reads the list again.
    EXPECT_EQ(0, reader.get_printers(list));
    EXPECT_TRUE(names_of(list).contains("later"));
    ASSERT_TRUE(peers->cupsd().removeQueue("later"));
    list.clear();
    reader.get_printers(list);
    // After removal the list holds the four supported queues again, in the scheduler's order.
    EXPECT_EQ(QStringList({"decoded", "nosts", "silent", "usbq"}), names_of(list));
}

TEST_F(PollerPeers, LooksUpPublishedPrintersByExactName)
{
    StatusReader reader;
    struct Case {
        const char* name;
        bool found;
        const char* uri;
    };
    const Case cases[] = {
        {"decoded", true, "socket://127.0.0.60:9100"},
        {"silent", true, "socket://127.0.0.62:9100"},
        {"DECODED", false, ""},
        {"decode", false, ""},
        {"other", false, ""},  // not supported, not listed
        {"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Printer_struct p;
        // Fills p with 'x' so that a miss is shown to clear every byte to zero.
        memset(&p, 'x', sizeof(p));
        const int index = reader.get_printer_from_current_list(c.name, p);
        EXPECT_EQ(c.found, index >= 0);
        EXPECT_STREQ(c.uri, p.deviceUri);
        if (c.found)
            EXPECT_STREQ(c.name, p.name);
        else
            EXPECT_EQ(std::string(sizeof(p), '\0'),
                      std::string(reinterpret_cast<const char*>(&p), sizeof(p)));
    }
}

// Toner and drum changes compare equal (0); a change in any other field gives -1.
TEST(PrinterCompareTest, ComparesTheQueueFieldsButNotTheLevels)
{
    Printer_struct base = {};
    strcpy(base.name, "decoded");
    strcpy(base.deviceUri, "socket://127.0.0.60:9100");
    strcpy(base.makeAndModel, "Marlix LP2200");
    base.status = 3;
    struct Case {
        const char* what;
        void (*change)(Printer_struct&);
        int result;
    };
    const Case cases[] = {
        {"same", [](Printer_struct&) {}, 0},
        {"toner", [](Printer_struct& p) { p.tonerLevel = 9; }, 0},
        {"drum", [](Printer_struct& p) { p.drumLevel = 9; }, 0},
        {"name", [](Printer_struct& p) { p.name[0] = 'D'; }, -1},
        {"uri", [](Printer_struct& p) { strcpy(p.deviceUri, "usb://x"); }, -1},
        {"model", [](Printer_struct& p) { strcpy(p.makeAndModel, "Marlix LP2201"); }, -1},
        {"connectTo", [](Printer_struct& p) { strcpy(p.connectTo, "127.0.0.60"); }, -1},
        {"isDefault", [](Printer_struct& p) { p.isDefault = true; }, -1},
        {"isConnected", [](Printer_struct& p) { p.isConnected = true; }, -1},
        {"status", [](Printer_struct& p) { p.status = 4; }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Printer_struct other = base;
        c.change(other);
        EXPECT_EQ(c.result, StatusReader::printer_compare(&base, &other));
        // The lists differ only in their second entry, so printerlist_compare checks every
        // position.
        QList<Printer_struct> a {base, base}, b {base, other};
        EXPECT_EQ(c.result, StatusReader::printerlist_compare(a, b));
    }
    QList<Printer_struct> one {base}, two {base, base};
    // Lists of different length compare unequal.
    EXPECT_EQ(-1, StatusReader::printerlist_compare(one, two));
}

TEST_F(PollerPeers, CurrentPrinterSelectionStartsNotRead)
{
    ProbeCurrentReader reader;
    PrinterInfo_struct info;
    reader.get_current_printer_info(&info);
    EXPECT_STREQ("", info.printer.name);
    EXPECT_TRUE(all_unknown(info.status));

    LogMark mark;
    reader.set_current_printer("decoded");
    reader.poll();  // reads the device
    reader.get_current_printer_info(&info);
    // The poll stored the agent's decoded status code.
    EXPECT_EQ(kDecodedCode, info.status.PrinterStatus);

    // Selecting another printer forgets the values: -1, never 0 (which
    // would read as "ready, toner 0").
    reader.set_current_printer("nosts");
    reader.get_current_printer_info(&info);
    EXPECT_STREQ("nosts", info.printer.name);
    EXPECT_TRUE(all_unknown(info.status));

    // An unknown name (or another case) keeps the current printer.
    for (const char* unknown : {"NOSTS", "missing", "other"}) {
        reader.set_current_printer(unknown);
        reader.get_current_printer_info(&info);
        EXPECT_STREQ("nosts", info.printer.name) << unknown;
    }
    const std::string log = mark.since();
    EXPECT_NE(std::string::npos, log.find("set current printer:decoded \n")) << log;
    EXPECT_NE(std::string::npos, log.find("set current printer:nosts \n")) << log;
    // Each of the three rejected names is logged once as not valid.
    EXPECT_EQ(3u, lume_test::count(log, "not valid printer\n")) << log;
}

TEST_F(PollerPeers, CurrentPrinterPollStoresTheDeviceState)
{
    ProbeCurrentReader reader;
    reader.set_current_printer("decoded");
    reader.poll();
    PrinterInfo_struct info;
    reader.get_current_printer_info(&info);
    EXPECT_EQ(1, reader.updates.load());
    EXPECT_STREQ("decoded", info.printer.name);
    EXPECT_EQ(kDecodedCode, info.status.PrinterStatus);
    EXPECT_EQ(kDecodedToner, info.status.TonelStatusLevelK);
    // kDecodedDrum is 200, above 127, so the stored drum is -1.
    EXPECT_EQ(-1, info.status.drum);

    reader.set_current_printer("nosts");
    reader.poll();
    reader.get_current_printer_info(&info);
    EXPECT_EQ(2, reader.updates.load());
    // The nosts agent's device id has no status block, which gives status 255 and toner -1.
    EXPECT_EQ(255, info.status.PrinterStatus);
    EXPECT_EQ(-1, info.status.TonelStatusLevelK);
}

TEST_F(PollerPeers, SelectionChangeDuringAQueryDropsItsResult)
{
    ProbeCurrentReader reader;
    reader.set_current_printer("decoded");
    reader.switchTo = "nosts";
    reader.poll();  // asks "decoded", but "nosts" is current when it answers
    PrinterInfo_struct info;
    reader.get_current_printer_info(&info);
    // No update is counted, because the answer for "decoded" arrived after "nosts" became current.
    EXPECT_EQ(0, reader.updates.load());
    EXPECT_STREQ("nosts", info.printer.name);
    EXPECT_TRUE(all_unknown(info.status));

    // This poll asks "nosts" and stores its result.
    reader.poll();
    reader.get_current_printer_info(&info);
    EXPECT_EQ(1, reader.updates.load());
    EXPECT_EQ(255, info.status.PrinterStatus);
}

// A stop that ends the query of a silent printer leaves no answer: the
// reader stores and announces nothing, as every other thread does.
TEST_F(PollerPeers, AQueryCutByTheStopIsDropped)
{
    ProbeCurrentReader reader;
    reader.set_current_printer("silent");
    // The reader's own thread queries the silent agent and waits in pselect6 for an answer that
    // never comes.
    reader.start();
    // The thread takes the name of the last class with a meta-object.
    ASSERT_TRUE(lume_test::wait_named_thread_blocked_in("CurrentStatusReader", SYS_pselect6,
                                                        milliseconds(10000)));
    reader.stopAndJoin();
    EXPECT_EQ(0, reader.updates.load());
    PrinterInfo_struct info;
    reader.get_current_printer_info(&info);
    EXPECT_STREQ("silent", info.printer.name);
    // Neither the name nor the unknown values changed after the stop.
    EXPECT_TRUE(all_unknown(info.status)) << "status " << info.status.PrinterStatus;
}

TEST_F(PollerPeers, CurrentReaderWithoutAPrinterAsksNoDevice)
{
    DeviceManager::setFactory(counting_factory);
    devices_made = 0;
    // A shorter period than the default that TearDown restores, so ten polls come quickly.
    StatusReader::setTiming(2000, 6);
    ProbeCurrentReader reader;
    reader.start();
    // Ten ticks with no printer selected: the factory is never called and no update is counted.
    ASSERT_TRUE(wait_until([&] { return reader.polls >= 10; }, milliseconds(10000)));
    reader.stopAndJoin();
    EXPECT_EQ(0, devices_made.load());
    EXPECT_EQ(0, reader.updates.load());

    // With a printer, every tick asks it.
    reader.set_current_printer("decoded");
    reader.poll();
    // A single poll with a printer makes exactly one device.
    EXPECT_EQ(1, devices_made.load());
}
