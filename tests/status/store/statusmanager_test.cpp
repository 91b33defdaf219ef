// The shared status file: records written by one process and read by
// another, the exact INI text, list replacement, absent printers, the lock
// held elsewhere, refused paths, failed writes, whatever another user puts
// at the settings class's own lock name or keeps swapping in at the status
// lock's, writers killed mid-write and malformed files.
#include "status/lumetray/lumetray.h"
#include "status/store/statusmanager.h"
#include "status/statusfile/statussaver.h"
#include "tests/status/store/status_dir.h"
#include "tests/support/child_launcher.h"
#include "tests/support/file_lock_holder.h"
#include "tests/support/log_capture.h"
#include "tests/support/name_swapper.h"
#include "tests/support/syscall_state.h"
#include "tests/support/wait_until.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
using lume_test::StatusDir;

// Builds a zeroed record; copying at most size-1 bytes leaves the last byte zero, so every text
// field stays terminated even for longer input. Toner and drum are set to 55 and 66 so a read that
// gives -1 shows that the list does not store them.
Printer_struct printer(const char* name, const char* model, const char* uri, const char* connectTo,
                       bool isDefault, bool isConnected, int status)
{
    Printer_struct p;
    memset(&p, 0, sizeof(p));
    strncpy(p.name, name, sizeof(p.name) - 1);
    strncpy(p.makeAndModel, model, sizeof(p.makeAndModel) - 1);
    strncpy(p.deviceUri, uri, sizeof(p.deviceUri) - 1);
    strncpy(p.connectTo, connectTo, sizeof(p.connectTo) - 1);
    p.isDefault = isDefault;
    p.isConnected = isConnected;
    p.status = status;
    p.tonerLevel = 55;
    p.drumLevel = 66;
    return p;
}

// Runs fn in a child process; true when it exits with 0.
template <class Fn> bool in_child(Fn fn)
{
    // The child ends with _exit, not return, so it never runs the parent's gtest teardown or exit
    // handlers on its copy of the process.
    pid_t pid = lume_test::fork_tied_child();
    if (pid == 0)
        _exit(fn() ? 0 : 1);
    // A failed fork, a child killed by a signal and a nonzero exit all count as false.
    const int status = pid > 0 ? lume_test::wait_child(pid) : -1;
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Listed {
    std::vector<Printer_struct> printers;
    int result = 1;
};

// Callback for getPrintersFromFile: copies each record and returns the chosen result, so a test
// can check that a result of 0 does not end the walk.
int collect(void* data, Printer_struct* p)
{
    auto* listed = static_cast<Listed*>(data);
    listed->printers.push_back(*p);
    return listed->result;
}

std::vector<std::string> names(const Listed& listed)
{
    std::vector<std::string> out;
    for (const auto& p : listed.printers)
        out.push_back(p.name);
    return out;
}

// Every byte is filled, reserved and text fields included, so a fill such as 0xA5 or 0x11 shows
// afterwards which bytes a reader left alone.
PRINTER_STATUS block_with(uint8_t fill)
{
    PRINTER_STATUS s;
    memset(&s, fill, sizeof(s));
    return s;
}

// Sorted names without "." and ".."; a folder that cannot be opened gives an empty list.
std::vector<std::string> entries(const std::string& dir)
{
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                out.push_back(e->d_name);
        }
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}
// Byte-wise comparison that skips offsets 84 to 99 and from 105 to the end, the bytes these tests
// treat as reserved and not carried by the file.
bool same_but_reserved(const PRINTER_STATUS& a, const PRINTER_STATUS& b)
{
    const auto* x = reinterpret_cast<const uint8_t*>(&a);
    const auto* y = reinterpret_cast<const uint8_t*>(&b);
    for (size_t i = 0; i < sizeof(PRINTER_STATUS); ++i) {
        bool reserved = (i >= 84 && i < 100) || i >= 105;
        if (!reserved && x[i] != y[i])
            return false;
    }
    return true;
}
}  // namespace

using StatusFile = StatusDir;

TEST_F(StatusFile, RawBlocksRoundTripBetweenProcesses)
{
    struct Case {
        const char* what;
        PRINTER_STATUS block;
    };
    std::vector<Case> cases;
    {
        // The two text fields are zeroed, so only the numeric fields are at 0xFF.
        PRINTER_STATUS max = block_with(0xFF);
        memset(max.OwnerName, 0, sizeof(max.OwnerName));
        memset(max.DocuName, 0, sizeof(max.DocuName));
        cases.push_back({"every field at its maximum", max});
    }
    {
        PRINTER_STATUS s = block_with(0);
        for (size_t i = 0; i < 10; ++i)
            reinterpret_cast<uint8_t*>(&s)[i] = uint8_t(i * 25 + 3);
        // Exactly 32 bytes with no terminator: the reader must keep all 32, as the byte-wise
        // comparison checks.
        memcpy(s.OwnerName, "0123456789abcdefghijklmnopqrstuv", 32);  // no terminator
        // The document name holds a non-ASCII UTF-8 sequence, quotes and the INI specials = ; # [
        // ] \, all of which the writer's quoting must carry through unchanged.
        strcpy(s.DocuName, "Bericht \xc3\xbc \"x\"=;#[]\\");
        s.ErrorCodeGroup = 7;
        s.ErrorCodeID = 200;
        s.PrintingPage[0] = 0x01;
        s.PrintingPage[1] = 0x02;
        s.Copies[0] = 0xFE;
        // Since TotalCounter[1] = 1 reads back as 256 elsewhere, these four bytes make 0x92345678,
        // whose top bit is set, so the total counter must be handled as unsigned.
        s.TotalCounter[0] = 0x78;
        s.TotalCounter[1] = 0x56;
        s.TotalCounter[2] = 0x34;
        s.TotalCounter[3] = 0x92;
        s.PaperType = 4;
        s.NonVeskTonerMode = 1;
        s.AioStatus = 9;
        s.bPhyPrinterStatus = 130;
        s.LowTonerAlert = 1;
        cases.push_back({"mixed values, 32-byte owner, quoted document", s});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PRINTER_STATUS written = c.block;
        // The child works on its own copy of the block after the fork; the parent compares what it
        // reads with its own copy, which the child's save cannot have changed.
        ASSERT_TRUE(in_child([&] {
            StatusManager m;
            return m.saveStatusToFile("lp2200", &written) == 0;
        }));
        // Fill the reserved bytes with 0xA5, which the reader must leave as they are.
        PRINTER_STATUS read = block_with(0xA5);  // reserved bytes must keep this
        StatusManager m;
        ASSERT_EQ(m.getStatusFromFile("lp2200", &read), 0);
        EXPECT_TRUE(same_but_reserved(read, written));
        EXPECT_EQ(read.reserved1[0], 0xA5);
        EXPECT_EQ(read.reserved2[2], 0xA5);
        EXPECT_EQ(statusTotalCounter(read), statusTotalCounter(written));
    }
}

TEST_F(StatusFile, PrinterInfoRoundTripsAndKeepsUnstoredFields)
{
    PrinterInfo_struct info;
    memset(&info, 0, sizeof(info));
    info.printer = printer("lm6550", "Marlix LM6550NW \xe2\x84\xa2", "ipp://10.0.0.9/ipp/print",
                           "10.0.0.9", true, true, 251);
    // Treats the status as 14 consecutive int32 fields starting at PrinterStatus; field 5 is set
    // to -1 to check that signed values are kept.
    int32_t* fields = &info.status.PrinterStatus;
    for (int i = 0; i < 14; ++i)
        fields[i] = i == 5 ? -1 : 100 + i;
    ASSERT_TRUE(in_child([&] {
        StatusManager m;
        return m.savePrinterInfoToFile("lm6550", &info) == 0;
    }));

    PrinterInfo_struct back;
    memset(&back, 0, sizeof(back));
    // The info keys hold 13 status fields and no ErrorCodeGroup, so field 6 keeps this 77 on
    // reading, and tonerLevel and drumLevel keep 12 and 13.
    back.status.ErrorCodeGroup = 77;
    back.printer.tonerLevel = 12;
    back.printer.drumLevel = 13;
    StatusManager m;
    ASSERT_EQ(m.getPrinterInfoFromFile("lm6550", &back), 0);
    EXPECT_STREQ(back.printer.name, "lm6550");
    EXPECT_STREQ(back.printer.makeAndModel, info.printer.makeAndModel);
    EXPECT_STREQ(back.printer.deviceUri, info.printer.deviceUri);
    EXPECT_STREQ(back.printer.connectTo, "10.0.0.9");
    EXPECT_TRUE(back.printer.isDefault);
    EXPECT_TRUE(back.printer.isConnected);
    EXPECT_EQ(back.printer.status, 251);
    EXPECT_EQ(back.printer.tonerLevel, 12);
    EXPECT_EQ(back.printer.drumLevel, 13);
    const int32_t* got = &back.status.PrinterStatus;
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(got[i], i == 6 ? 77 : fields[i]) << "field " << i;

    // The group follows the name given, the "name" key the record.
    PrinterInfo_struct other = info;
    strcpy(other.printer.name, "inner");
    ASSERT_EQ(m.savePrinterInfoToFile("outer", &other), 0);
    // The record is saved under the group "outer", so looking it up by its own name "inner" finds
    // nothing.
    EXPECT_EQ(m.getPrinterInfoFromFile("inner", &back), -1);
    ASSERT_EQ(m.getPrinterInfoFromFile("outer", &back), 0);
    EXPECT_STREQ(back.printer.name, "inner");
}

// The settings class writes the INI keys sorted under the single [printer] group, with '\' between
// the parts of a key, in three families: info (printer record and parsed status), mdl (list
// records) and status (raw block).
TEST_F(StatusFile, TheFileIsExactlyTheSettingsIniText)
{
    StatusManager m;
    QList<Printer_struct> list;
    list << printer("lp2200", "Marlix LP2200", "usb://Marlix/LP2200?serial=A1", "USB003", true,
                    false, 0)
         << printer("lm6550", "Marlix LM6550NW", "socket://10.1.2.3", "10.1.2.3", false, true, 3);
    ASSERT_EQ(m.savePrintersToFile(list), 0);
    PrinterInfo_struct info;
    memset(&info, 0, sizeof(info));
    info.printer = list[1];
    info.status.PrinterStatus = 3;
    info.status.TonelStatusLevelK = 90;
    info.status.drum = -1;
    ASSERT_EQ(m.savePrinterInfoToFile("lm6550", &info), 0);
    PRINTER_STATUS raw = block_with(0);
    raw.PrinterStatus = 3;
    raw.TonelStatusLevelK = 90;
    strcpy(raw.OwnerName, "ann, b=c");
    raw.TotalCounter[1] = 1;
    ASSERT_EQ(m.saveStatusToFile("lm6550", &raw), 0);

    // Values that hold ',' or '=' are quoted, such as the lp2200 URI and the owner name;
    // TotalCounter is 256 because only byte 1 is set; and the list record lp2200 has no info or
    // status keys.
    const std::string expected = "[printer]\n"
                                 "info\\lm6550\\printer\\connectTo=10.1.2.3\n"
                                 "info\\lm6550\\printer\\deviceUri=socket://10.1.2.3\n"
                                 "info\\lm6550\\printer\\isConnected=true\n"
                                 "info\\lm6550\\printer\\isDefault=false\n"
                                 "info\\lm6550\\printer\\makeAndModel=Marlix LM6550NW\n"
                                 "info\\lm6550\\printer\\name=lm6550\n"
                                 "info\\lm6550\\printer\\status=3\n"
                                 "info\\lm6550\\status\\ErrorCodeID=0\n"
                                 "info\\lm6550\\status\\LowTonerAlert=0\n"
                                 "info\\lm6550\\status\\NonVeskTonerMode=0\n"
                                 "info\\lm6550\\status\\PaperSize=0\n"
                                 "info\\lm6550\\status\\PaperType=0\n"
                                 "info\\lm6550\\status\\PrinterStatus=3\n"
                                 "info\\lm6550\\status\\TonelStatusLevelC=0\n"
                                 "info\\lm6550\\status\\TonelStatusLevelK=90\n"
                                 "info\\lm6550\\status\\TonelStatusLevelM=0\n"
                                 "info\\lm6550\\status\\TonelStatusLevelY=0\n"
                                 "info\\lm6550\\status\\drum=-1\n"
                                 "info\\lm6550\\status\\job=0\n"
                                 "info\\lm6550\\status\\trayPaperTrayStatus=0\n"
                                 "mdl\\lm6550\\connectTo=10.1.2.3\n"
                                 "mdl\\lm6550\\deviceUri=socket://10.1.2.3\n"
                                 "mdl\\lm6550\\isConnected=true\n"
                                 "mdl\\lm6550\\isDefault=false\n"
                                 "mdl\\lm6550\\makeAndModel=Marlix LM6550NW\n"
                                 "mdl\\lm6550\\name=lm6550\n"
                                 "mdl\\lm6550\\status=3\n"
                                 "mdl\\lp2200\\connectTo=USB003\n"
                                 "mdl\\lp2200\\deviceUri=\"usb://Marlix/LP2200?serial=A1\"\n"
                                 "mdl\\lp2200\\isConnected=false\n"
                                 "mdl\\lp2200\\isDefault=true\n"
                                 "mdl\\lp2200\\makeAndModel=Marlix LP2200\n"
                                 "mdl\\lp2200\\name=lp2200\n"
                                 "mdl\\lp2200\\status=0\n"
                                 "status\\lm6550\\AioStatus=0\n"
                                 "status\\lm6550\\Copies=0\n"
                                 "status\\lm6550\\CoverStatusFlags=0\n"
                                 "status\\lm6550\\DocuName=\n"
                                 "status\\lm6550\\DrumStatusLifeRemain=0\n"
                                 "status\\lm6550\\ErrorCodeGroup=0\n"
                                 "status\\lm6550\\ErrorCodeID=0\n"
                                 "status\\lm6550\\LowTonerAlert=0\n"
                                 "status\\lm6550\\NonVeskTonerMode=0\n"
                                 "status\\lm6550\\OutputTrayLevel=0\n"
                                 "status\\lm6550\\OwnerName=\"ann, b=c\"\n"
                                 "status\\lm6550\\PaperSize=0\n"
                                 "status\\lm6550\\PaperTrayStatus=0\n"
                                 "status\\lm6550\\PaperType=0\n"
                                 "status\\lm6550\\PrinterStatus=3\n"
                                 "status\\lm6550\\PrintingPage=0\n"
                                 "status\\lm6550\\TonelStatusLevelC=0\n"
                                 "status\\lm6550\\TonelStatusLevelK=90\n"
                                 "status\\lm6550\\TonelStatusLevelM=0\n"
                                 "status\\lm6550\\TonelStatusLevelY=0\n"
                                 "status\\lm6550\\TotalCounter=256\n"
                                 "status\\lm6550\\bPhyPrinterStatus=0\n";
    EXPECT_EQ(readFile(file), expected);
}

TEST_F(StatusFile, SavingAListReplacesTheOldOne)
{
    StatusManager m;
    Printer_struct a = printer("a", "Marlix LP2200", "usb://x?serial=1", "USB001", false, true, 0);
    Printer_struct b = printer("b", "Marlix LP2200", "usb://x?serial=2", "USB002", false, true, 0);
    Printer_struct c = printer("c", "Marlix LP2200", "usb://x?serial=3", "USB003", false, true, 0);
    ASSERT_EQ(m.savePrintersToFile({a, b, c}), 0);
    PrinterInfo_struct info;
    memset(&info, 0, sizeof(info));
    info.printer = c;
    ASSERT_EQ(m.savePrinterInfoToFile("c", &info), 0);
    PRINTER_STATUS raw = block_with(1);
    ASSERT_EQ(m.saveStatusToFile("c", &raw), 0);

    Printer_struct bLater = b;
    bLater.status = 42;
    // bLater has the same name as b, so it takes b's key and sets its status to 42, and c, which
    // is absent from the new list, leaves the list.
    ASSERT_EQ(m.savePrintersToFile({a, b, bLater}), 0);
    Listed listed;
    listed.result = 0;  // a callback's result does not stop the walk
    ASSERT_EQ(m.getPrintersFromFile(collect, &listed), 0);
    ASSERT_EQ(names(listed), (std::vector<std::string> {"a", "b"}));
    EXPECT_EQ(listed.printers[1].status, 42);
    for (const auto& p : listed.printers) {
        // The list does not store toner or drum, so both read back as -1 and not as the 55 and 66
        // that printer() set.
        EXPECT_EQ(p.tonerLevel, -1);
        EXPECT_EQ(p.drumLevel, -1);
    }
    // Info and raw status of the printer that left the list stay.
    EXPECT_EQ(m.getPrinterInfoFromFile("c", &info), 0);
    EXPECT_EQ(m.getStatusFromFile("c", &raw), 0);

    // An empty list succeeds and empties the list, while c's raw status stays.
    ASSERT_EQ(m.savePrintersToFile({}), 0);
    Listed none;
    EXPECT_EQ(m.getPrintersFromFile(collect, &none), 0);
    EXPECT_TRUE(none.printers.empty());
    EXPECT_EQ(m.getStatusFromFile("c", &raw), 0);

    // savePrinterToFile adds one record; clearPrintersFromFile then empties the list.
    ASSERT_EQ(m.savePrinterToFile(&a), 0);
    Listed one;
    ASSERT_EQ(m.getPrintersFromFile(collect, &one), 0);
    EXPECT_EQ(names(one), (std::vector<std::string> {"a"}));
    ASSERT_EQ(m.clearPrintersFromFile(), 0);
    Listed cleared;
    ASSERT_EQ(m.getPrintersFromFile(collect, &cleared), 0);
    EXPECT_TRUE(cleared.printers.empty());
}

TEST_F(StatusFile, AbsentPrintersLeaveTheRecordAsItWas)
{
    StatusManager m;
    // No file at all.
    PRINTER_STATUS raw = block_with(0x11);
    PrinterInfo_struct info;
    // Filled with 0x22 so that the final memcmp can prove that no failed read wrote into the
    // record.
    memset(&info, 0x22, sizeof(info));
    EXPECT_EQ(m.getStatusFromFile("lp", &raw), -1);
    EXPECT_EQ(m.getPrinterInfoFromFile("lp", &info), -1);
    Listed listed;
    EXPECT_EQ(m.getPrintersFromFile(collect, &listed), 0);
    EXPECT_TRUE(listed.printers.empty());
    struct stat st;
    EXPECT_NE(lstat(file.c_str(), &st), 0) << "a reader must not create the file";

    // Groups without their probe key, a name in other letter case, and a
    // printer stored only in the list.
    writeFile(file,
              "[printer]\n"
              "info\\nameless\\printer\\status=1\n"
              "status\\nostatus\\Copies=3\n"
              "status\\Lp\\PrinterStatus=3\n"
              "info\\Lp\\printer\\name=Lp\n"
              "mdl\\listed\\name=listed\n");
    // "nameless" has an info group without its name key, "nostatus" has a status group without
    // PrinterStatus, "lp" is stored only as "Lp", so lookups are case-sensitive, and "listed"
    // exists only in the list; each read must give -1.
    for (const char* name : {"nameless", "nostatus", "lp", "listed"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(m.getStatusFromFile(name, &raw), -1);
        EXPECT_EQ(m.getPrinterInfoFromFile(name, &info), -1);
    }
    EXPECT_TRUE(same_but_reserved(raw, block_with(0x11)));
    PrinterInfo_struct untouched;
    memset(&untouched, 0x22, sizeof(untouched));
    EXPECT_EQ(memcmp(&info, &untouched, sizeof(info)), 0);

    // Clearing empties the file to zero bytes and does not remove it.
    ASSERT_EQ(m.clearFile(), 0);
    EXPECT_EQ(m.getStatusFromFile("Lp", &raw), -1);
    EXPECT_EQ(m.getPrinterInfoFromFile("Lp", &info), -1);
    Listed after;
    EXPECT_EQ(m.getPrintersFromFile(collect, &after), 0);
    EXPECT_TRUE(after.printers.empty());
    EXPECT_EQ(lstat(file.c_str(), &st), 0) << "clearing keeps the file";
    EXPECT_EQ(st.st_size, 0);
}

TEST_F(StatusFile, LongTextsAreCutToTheirFields)
{
    const std::string longText(300, 'x');
    const std::string longOwner(40, 'o');
    writeFile(file,
              "[printer]\n"
              "mdl\\p\\name="
                  + longText + "\nmdl\\p\\makeAndModel=" + longText
                  + "\nstatus\\p\\PrinterStatus=300\n"
                    "status\\p\\OwnerName="
                  + longOwner
                  + "\nstatus\\p\\PrintingPage=70000\n"
                    "status\\p\\TotalCounter=-1\n");
    StatusManager m;
    Listed listed;
    ASSERT_EQ(m.getPrintersFromFile(collect, &listed), 0);
    ASSERT_EQ(listed.printers.size(), 1u);
    // Name and model are cut to their first 255 characters.
    EXPECT_EQ(std::string(listed.printers[0].name), longText.substr(0, 255));
    EXPECT_EQ(std::string(listed.printers[0].makeAndModel), longText.substr(0, 255));
    PRINTER_STATUS raw = block_with(0);
    ASSERT_EQ(m.getStatusFromFile("p", &raw), 0);
    // Only the low byte of 300 is kept: 300 & 0xFF = 44.
    EXPECT_EQ(raw.PrinterStatus, 300 & 0xFF);
    // The owner name keeps 32 bytes with no terminator, as in the round trip above.
    EXPECT_EQ(std::string(raw.OwnerName, 32), longOwner.substr(0, 32));
    EXPECT_EQ(raw.DocuName[0], '\0');
    // PrintingPage holds two bytes: 70000 & 0xFFFF = 4464.
    EXPECT_EQ(statusPrintingPage(raw), 70000 & 0xFFFF);
    // -1 read as TotalCounter sets all four bytes, giving 0xFFFFFFFF.
    EXPECT_EQ(statusTotalCounter(raw), 0xFFFFFFFFu);
}

TEST_F(StatusFile, ALockHeldElsewhereIsWaitedForWithinABound)
{
    // With the lock held elsewhere, every operation gives up after 400 ms.
    status_lock_wait_ms = 400;
    lume_test::FileLockHolder holder;
    ASSERT_TRUE(holder.hold(lock));

    StatusManager m;
    Printer_struct a = printer("a", "Marlix LP2200", "usb://x?serial=1", "", false, true, 0);
    // The save fails after its bound and never creates the status file.
    EXPECT_EQ(m.savePrinterToFile(&a), -1);
    struct stat st;
    EXPECT_NE(lstat(file.c_str(), &st), 0) << "nothing is written without the lock";
    Listed listed;
    // Readers need the lock too and fail the same way.
    EXPECT_EQ(m.getPrintersFromFile(collect, &listed), -1);

    // The holder lets go while a save waits, within its bound.
    status_lock_wait_ms = 5000;
    // The saver publishes its thread id, so the wait below can see it blocked in a system call and
    // the release falls in the middle of the save's wait, not before it starts.
    std::atomic<pid_t> saving {0};
    std::atomic<int> saved {-2};
    std::thread saver([&] {
        saving = pid_t(syscall(SYS_gettid));
        saved = m.savePrinterToFile(&a);
    });
    EXPECT_TRUE(lume_test::wait_until(
        [&] { return saving != 0 && lume_test::blocked_syscall(getpid(), saving) >= 0; },
        std::chrono::milliseconds(5000)))
        << "the save was expected to wait for the lock";
    // Released well within the 5000 ms bound, so the waiting save succeeds.
    holder.release();
    saver.join();
    EXPECT_EQ(saved, 0);
    ASSERT_EQ(m.getPrintersFromFile(collect, &listed), 0);
    EXPECT_EQ(names(listed), (std::vector<std::string> {"a"}));

    // A lock file that cannot be created fails at once.
    const std::string missing = dir + "/no/such/lock";
    // A lock path inside a missing folder fails at once for writers and for clearFile; TearDown
    // restores the saved path.
    status_lock_file = missing.c_str();
    EXPECT_EQ(m.savePrinterToFile(&a), -1);
    EXPECT_EQ(m.clearFile(), -1);
}

TEST_F(StatusFile, LinksAndForeignFilesAreRefused)
{
    const std::string target = dir + "/target";
    const std::string original = "[printer]\nmdl\\t\\name=t\nstatus\\t\\PrinterStatus=3\n";
    struct Case {
        const char* what;
        std::function<bool()> make;
    };
    // Each case makes the status file a symbolic link, a dangling link, a second hard link to the
    // target, a directory, or a file owned by another uid (the chown needs root, and a failed
    // setup is reported as a failure).
    const std::vector<Case> cases = {
        {"symbolic link", [&] { return symlink(target.c_str(), file.c_str()) == 0; }},
        {"dangling symbolic link",
         [&] { return symlink((dir + "/nowhere").c_str(), file.c_str()) == 0; }},
        {"hard link", [&] { return link(target.c_str(), file.c_str()) == 0; }},
        {"directory", [&] { return mkdir(file.c_str(), 0700) == 0; }},
        {"file of another user",
         [&] {
             writeFile(file, original);
             return chown(file.c_str(), 65534, 65534) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(target, original);
        if (!c.make()) {
            ADD_FAILURE() << "cannot set up: " << strerror(errno);
            continue;
        }
        StatusManager m;
        Printer_struct p = printer("new", "Marlix LP2200", "usb://x?serial=1", "", false, true, 0);
        EXPECT_EQ(m.savePrinterToFile(&p), -1);
        EXPECT_EQ(m.savePrintersToFile({p}), -1);
        EXPECT_EQ(m.clearFile(), -1);
        PRINTER_STATUS raw = block_with(0);
        EXPECT_EQ(m.getStatusFromFile("t", &raw), -1);
        Listed listed;
        EXPECT_EQ(m.getPrintersFromFile(collect, &listed), -1);
        EXPECT_TRUE(listed.printers.empty());
        // An unchanged target shows that no write went through a link.
        EXPECT_EQ(readFile(target), original);
        if (std::string(c.what) == "file of another user") {
            EXPECT_EQ(readFile(file), original);
        }
        // All three paths are removed, so the next case's setup starts from an empty name.
        for (const std::string& path : {file, target, dir + "/nowhere"})
            lume_test::remove_tree(path);
    }
    // A file of root's is accepted (this program may itself run as root).
    writeFile(file, original);
    // The same content owned by uid 0 is read normally.
    ASSERT_EQ(chown(file.c_str(), 0, 0), 0);
    StatusManager m;
    PRINTER_STATUS raw = block_with(0);
    EXPECT_EQ(m.getStatusFromFile("t", &raw), 0);
    EXPECT_EQ(raw.PrinterStatus, 3);
}

TEST_F(StatusFile, AFailedWriteIsReported)
{
    const std::string records = "[printer]\nmdl\\q\\name=q\n";
    for (const std::string& before : {std::string(), records}) {
        SCOPED_TRACE(before.empty() ? "no file yet" : "a file with records");
        lume_test::remove_tree(file);
        if (!before.empty())
            writeFile(file, before);
        // No file may grow in the child: neither the copy nor the settings
        // class's own output can be written.
        EXPECT_TRUE(in_child([&] {
            // With SIGXFSZ ignored, a write beyond RLIMIT_FSIZE fails with an error instead of
            // killing the child; a limit of 0 lets no file grow at all.
            signal(SIGXFSZ, SIG_IGN);
            rlimit none = {0, 0};
            if (setrlimit(RLIMIT_FSIZE, &none) != 0)
                return false;
            StatusManager m;
            Printer_struct p
                = printer("p", "Marlix LP2200", "usb://x?serial=1", "", false, true, 0);
            PRINTER_STATUS raw = block_with(0);
            PrinterInfo_struct info;
            memset(&info, 0, sizeof(info));
            // All four kinds of save must report -1.
            return m.savePrinterToFile(&p) == -1 && m.savePrintersToFile({p}) == -1
                && m.saveStatusToFile("p", &raw) == -1 && m.savePrinterInfoToFile("p", &info) == -1;
        }));
        // The file stays as it was and no working copy is left behind.
        EXPECT_EQ(readFile(file), before);
        // Only the lock and status file names remain, so no working copy outlived the failed
        // writes.
        EXPECT_EQ(entries(dir), (std::vector<std::string> {".lockstatus", ".status"}));
    }
}

TEST_F(StatusFile, TheWrittenFileKeepsItsMode)
{
    struct Case {
        const char* what;
        int existing;  // -1: no file yet
        mode_t umaskValue;
        mode_t expected;
    };
    const std::vector<Case> cases = {
        {"existing file, 0640", 0640, 022, 0640},
        {"existing file, 0604", 0604, 077, 0604},
        {"new file, umask 027", -1, 027, 0640},
        {"new file, umask 0", -1, 0, 0666},
    };
    // An existing file keeps its mode whatever the umask; a new file gets 0666 less the umask, for
    // example 0666 & ~027 = 0640.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lume_test::remove_tree(file);
        if (c.existing >= 0) {
            writeFile(file, "[printer]\nmdl\\q\\name=q\n");
            ASSERT_EQ(chmod(file.c_str(), mode_t(c.existing)), 0);
        }
        // The umask is changed only around the save and then restored for the rest of the process.
        const mode_t saved = umask(c.umaskValue);
        PRINTER_STATUS raw = block_with(2);
        const int rc = StatusManager().saveStatusToFile("p", &raw);
        umask(saved);
        ASSERT_EQ(rc, 0);
        struct stat st;
        ASSERT_EQ(lstat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expected);
    }
}

namespace {
// inner starts at 99, so a callback that never ran cannot pass for a successful inner read (0).
struct Nested {
    int inner = 99;
    int calls = 0;
};
// Opens a second StatusManager inside the outer walk and reads the listed printer's raw status.
int read_back_inside(void* data, Printer_struct* p)
{
    auto* nested = static_cast<Nested*>(data);
    ++nested->calls;
    PRINTER_STATUS raw;
    StatusManager m;
    nested->inner = m.getStatusFromFile(p->name, &raw);
    return 1;
}
}  // namespace

TEST_F(StatusFile, ACallbackMayUseTheFile)
{
    // If the outer read kept the lock through its callbacks, the inner read would fail after this
    // 2000 ms bound rather than hang; the test expects it to succeed.
    status_lock_wait_ms = 2000;
    StatusManager m;
    Printer_struct p = printer("p", "Marlix LP2200", "usb://x?serial=1", "", false, true, 0);
    ASSERT_EQ(m.savePrinterToFile(&p), 0);
    PRINTER_STATUS raw = block_with(7);
    ASSERT_EQ(m.saveStatusToFile("p", &raw), 0);
    Nested nested;
    EXPECT_EQ(m.getPrintersFromFile(read_back_inside, &nested), 0);
    EXPECT_EQ(nested.calls, 1);
    EXPECT_EQ(nested.inner, 0);
}

TEST_F(StatusFile, LumetrayReadsParsedStatusAndSupportedPrinters)
{
    StatusManager m;
    Printer_struct supported
        = printer("lp", "Marlix LP2200", "usb://Marlix/LP2200?serial=1", "", false, true, 0);
    Printer_struct other
        = printer("acme", "Acme Inkblaster 9", "socket://10.0.0.1", "", false, true, 0);
    Printer_struct linkLocal
        = printer("ll", "Marlix LM6550NW", "ipp://[FE80::1]/ipp", "", false, true, 0);
    ASSERT_EQ(m.savePrintersToFile({other, supported, linkLocal}), 0);
    Listed listed;
    // Only the supported model passes: the other maker's printer and the one whose URI holds a
    // link-local IPv6 address are dropped.
    EXPECT_EQ(Lumetray::getPrintersFromFile(collect, &listed), 0);
    EXPECT_EQ(names(listed), (std::vector<std::string> {"lp"}));

    // The parsed values traced here: a toner byte of 127 stays 127, 128 reads as -1, and a tray
    // byte of 254 reads as tray status 2.
    PRINTER_STATUS raw = block_with(0xFF);
    raw.PrinterStatus = 4;
    raw.TonelStatusLevelK = 127;
    raw.TonelStatusLevelC = 128;
    raw.PaperTrayStatus = 254;
    ASSERT_EQ(m.saveStatusToFile("lp", &raw), 0);
    PrinterStatus_struct parsed;
    memset(&parsed, 0x33, sizeof(parsed));
    ASSERT_EQ(Lumetray::getStatusFromFile("lp", &parsed), 0);
    EXPECT_EQ(parsed.PrinterStatus, 4);
    EXPECT_EQ(parsed.TonelStatusLevelK, 127);
    EXPECT_EQ(parsed.TonelStatusLevelC, -1);
    EXPECT_EQ(parsed.trayPaperTrayStatus, 2);

    PrinterStatus_struct untouched;
    memset(&untouched, 0x44, sizeof(untouched));
    PrinterStatus_struct missing = untouched;
    // A printer with no stored status gives -1 and leaves the 0x44 fill untouched.
    EXPECT_EQ(Lumetray::getStatusFromFile("acme", &missing), -1);
    EXPECT_EQ(memcmp(&missing, &untouched, sizeof(missing)), 0);
}

namespace {
// The step a child is in, for its over-bound signal handler.
volatile sig_atomic_t current_step = 0;
// Exit status bases of a child: step i returning false exits with 10 + i, and step i overrunning
// its timer exits with 40 + i.
constexpr int kWrongResult = 10;
constexpr int kOverBound = 40;

// Runs on SIGALRM in the child; _exit is safe in a handler and reports the step that was running.
void over_bound(int)
{
    _exit(kOverBound + current_step);
}

struct Step {
    const char* what;
    std::function<bool()> run;
};

// Runs the steps in a child, each bounded by an interval timer; the exit
// status names the first step that failed or overran, 0 when all passed.
int run_bounded(const std::vector<Step>& steps, int bound_ms)
{
    pid_t pid = lume_test::fork_tied_child();
    if (pid == 0) {
        signal(SIGALRM, over_bound);
        for (size_t i = 0; i < steps.size(); ++i) {
            current_step = sig_atomic_t(i);
            // A one-shot timer of bound_ms for each step: 2000 gives {2 s, 0 µs} and 2500 gives {2
            // s, 500000 µs}; it is disarmed before the result is checked.
            itimerval t = {{0, 0}, {bound_ms / 1000, (bound_ms % 1000) * 1000}};
            setitimer(ITIMER_REAL, &t, nullptr);
            const bool ok = steps[i].run();
            itimerval off = {{0, 0}, {0, 0}};
            setitimer(ITIMER_REAL, &off, nullptr);
            if (!ok)
                _exit(kWrongResult + int(i));
        }
        _exit(0);
    }
    if (pid < 0)
        return -1;
    // A backstop only: the timer ends a hung step much earlier.
    return lume_test::wait_child_within(pid, int(steps.size()) * bound_ms + 10000);
}

// Turns a child's status into text. Overruns are tried first: code 12 gives 12 - 40 < 0, then 12 -
// 10 = 2, "wrong result:" with the name of step 2.
std::string verdict(int status, const std::vector<Step>& steps)
{
    if (status == -1)
        return "child hung past every bound";
    if (!WIFEXITED(status))
        return "child died with signal " + std::to_string(WTERMSIG(status));
    const int code = WEXITSTATUS(status);
    if (code == 0)
        return "ok";
    for (int base : {kOverBound, kWrongResult}) {
        const int i = code - base;
        if (i >= 0 && size_t(i) < steps.size())
            return std::string(base == kOverBound ? "over the lock bound: " : "wrong result: ")
                + steps[size_t(i)].what;
    }
    return "exit status " + std::to_string(code);
}

// Keeps a path's time fresh, as another process holding a lock file there
// would. A process, not a thread: the steps run in children forked from
// this program, and a child forked beside a running thread may inherit a
// lock (the allocator's) that nobody will ever release.
class KeepFresh {
public:
    // The child touches the path every 100 ms without following links and never returns; only the
    // destructor ends it. name points into path_, which stays valid in the child's copy of memory.
    explicit KeepFresh(const std::string& path) : path_(path)
    {
        const char* name = path_.c_str();
        pid_ = lume_test::fork_tied_child();
        if (pid_ == 0) {
            for (;;) {
                utimensat(AT_FDCWD, name, nullptr, AT_SYMLINK_NOFOLLOW);
                usleep(100000);
            }
        }
    }
    ~KeepFresh()
    {
        if (pid_ > 0) {
            // SIGKILL, then a reap so that no zombie is left.
            kill(pid_, SIGKILL);
            lume_test::wait_child(pid_);
        }
    }
    // Not copyable, so only one destructor kills and reaps the child.
    KeepFresh(const KeepFresh&) = delete;
    KeepFresh& operator=(const KeepFresh&) = delete;

private:
    std::string path_;
    pid_t pid_ = -1;
};

}  // namespace

// The settings class guards a file it writes with its own lock beside it,
// "<file>.lock", and waits for that without limit. In a shared folder
// anybody may put something there; no operation may wait on it.
TEST_F(StatusFile, SomethingAtTheSettingsLockNameHangsNoOperation)
{
    status_lock_wait_ms = 2000;
    // The name at which the settings class keeps its own lock beside the status file.
    const std::string foreign = file + ".lock";
    const std::string elsewhere = dir + "/elsewhere";
    const Printer_struct a
        = printer("a", "Marlix LP2200", "usb://Marlix/LP2200?serial=1", "USB001", true, true, 0);
    const Printer_struct b
        = printer("b", "Marlix LM6550NW", "socket://10.1.2.3", "10.1.2.3", false, true, 3);
    PrinterInfo_struct info;
    memset(&info, 0, sizeof(info));
    info.printer = b;
    info.status.PrinterStatus = 3;
    info.status.TonelStatusLevelK = 90;
    PRINTER_STATUS raw = block_with(0);
    raw.PrinterStatus = 3;
    strcpy(raw.DocuName, "report");
    raw.TotalCounter[1] = 1;

    const std::vector<Step> writes = {
        {"savePrintersToFile",
         [&] {
             StatusManager m;
             return m.savePrintersToFile({a, b}) == 0;
         }},
        {"savePrinterInfoToFile",
         [&] {
             PrinterInfo_struct copy = info;
             StatusManager m;
             return m.savePrinterInfoToFile("b", &copy) == 0;
         }},
        {"saveStatusToFile",
         [&] {
             PRINTER_STATUS copy = raw;
             StatusManager m;
             return m.saveStatusToFile("b", &copy) == 0;
         }},
    };
    // The text the writers leave with nothing in the way.
    for (const Step& w : writes)
        ASSERT_TRUE(w.run()) << w.what;
    // The text the three writes leave when nothing is in the way; every case must produce the same
    // text.
    const std::string expected = readFile(file);
    ASSERT_NE(expected.find("status\\b\\DocuName=report"), std::string::npos);
    // Written before each case so the first step has a file to clear.
    const std::string stale = "[printer]\nmdl\\old\\name=old\nstatus\\old\\PrinterStatus=1\n";

    std::vector<Step> steps = {
        {"StatusSaverThread constructor",
         [&] {
             // Constructing the saver with a null argument must empty the status file.
             StatusSaverThread clears(nullptr);
             return readFile(file).empty();
         }},
    };
    // Steps run in order: the clearing constructor, the three writes, then the checks of the text,
    // the list, the info, the raw block and a final clear.
    steps.insert(steps.end(), writes.begin(), writes.end());
    const std::vector<Step> checks = {
        {"the text written", [&] { return readFile(file) == expected; }},
        {"getPrintersFromFile",
         [&] {
             Listed listed;
             StatusManager m;
             return m.getPrintersFromFile(collect, &listed) == 0
                 && names(listed) == std::vector<std::string> {"a", "b"};
         }},
        {"getPrinterInfoFromFile",
         [&] {
             PrinterInfo_struct back;
             memset(&back, 0, sizeof(back));
             StatusManager m;
             return m.getPrinterInfoFromFile("b", &back) == 0
                 && strcmp(back.printer.deviceUri, b.deviceUri) == 0
                 && back.status.TonelStatusLevelK == 90;
         }},
        {"getStatusFromFile",
         [&] {
             PRINTER_STATUS back = block_with(0);
             StatusManager m;
             return m.getStatusFromFile("b", &back) == 0 && same_but_reserved(back, raw);
         }},
        {"clearFile",
         [&] {
             StatusManager m;
             return m.clearFile() == 0 && readFile(file).empty();
         }},
    };
    steps.insert(steps.end(), checks.begin(), checks.end());

    struct Case {
        const char* what;
        std::function<bool()> make;
        bool keepFresh;
    };
    const std::vector<Case> cases = {
        {"directory", [&] { return mkdir(foreign.c_str(), 0755) == 0; }, false},
        {"plain file kept fresh",
         [&] {
             writeFile(foreign, "");
             return access(foreign.c_str(), F_OK) == 0;
         },
         true},
        {"link to a file elsewhere",
         [&] {
             writeFile(elsewhere, "");
             return symlink(elsewhere.c_str(), foreign.c_str()) == 0;
         },
         false},
        {"dangling link", [&] { return symlink((dir + "/nowhere").c_str(), foreign.c_str()) == 0; },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(file, stale);
        if (!c.make()) {
            ADD_FAILURE() << "cannot set up: " << strerror(errno);
            continue;
        }
        struct stat before;
        ASSERT_EQ(lstat(foreign.c_str(), &before), 0);
        int status;
        {
            // Scoped so that the touching process is killed before the folder is inspected.
            std::unique_ptr<KeepFresh> fresh;
            if (c.keepFresh)
                fresh = std::make_unique<KeepFresh>(foreign);
            // Each step gets the lock bound, 2000 ms, as its limit; nine steps with their backstop
            // come to 28000 ms at most.
            status = run_bounded(steps, status_lock_wait_ms);
        }
        EXPECT_EQ(verdict(status, steps), "ok");
        // What was put there stays, and no working file is left behind.
        struct stat after;
        EXPECT_EQ(lstat(foreign.c_str(), &after), 0);
        // lstat does not follow links, so a link must still be a link and a directory still a
        // directory.
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
        std::vector<std::string> left;
        for (const std::string& name : entries(dir)) {
            // Allowed leftovers are the status file, its lock, the foreign name itself and the
            // file a link points to.
            if (name != ".status" && name != ".lockstatus" && name != ".status.lock"
                && name != "elsewhere")
                left.push_back(name);
        }
        EXPECT_EQ(left, std::vector<std::string> {});
        for (const std::string& path : {foreign, elsewhere})
            lume_test::remove_tree(path);
    }
}

namespace {
// What the settings class makes of a file: it parses groups only when they
// are first used, so every key is asked for first.
QSettings::Status settings_status(const std::string& path)
{
    QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
    // Asks for every key so that every group is parsed and any format error shows in the status.
    settings.allKeys();
    return settings.status();
}

// The names of the private copy folders
// ("<status file>.lumetray-copy.XXXXXX") in dir.
std::vector<std::string> copy_folders(const std::string& dir, const std::string& base)
{
    const std::string prefix = base + ".lumetray-copy.";
    std::vector<std::string> out;
    for (const std::string& name : entries(dir)) {
        // A copy folder is the prefix followed by exactly six characters, for example
        // ".status.lumetray-copy.Ab12Cd".
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
            out.push_back(name);
    }
    return out;
}

// Writes records "<prefix>t<thread>r<record>" from `threads` threads of a
// child process, each through its own StatusManager; the child exits with
// the number of writes that reported failure.
pid_t fork_writer(const std::string& prefix, int threads, int records)
{
    const pid_t pid = lume_test::fork_tied_child();
    if (pid != 0)
        return pid;
    std::atomic<int> failed {0};
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        // Each thread writes through its own StatusManager, with names that are unique across
        // processes, such as "p0t1r9".
        writers.emplace_back([&, t] {
            StatusManager m;
            for (int r = 0; r < records; ++r) {
                const std::string name = prefix + "t" + std::to_string(t) + "r" + std::to_string(r);
                Printer_struct p
                    = printer(name.c_str(), "Marlix LP2200", "usb://x?serial=1", "", false, true, 0);
                if (m.savePrinterToFile(&p) != 0)
                    ++failed;
            }
        });
    }
    for (std::thread& w : writers)
        w.join();
    // Failures per child are at most threads × records, 20 here, which fits in an exit status.
    _exit(failed.load());
}
}  // namespace

// Anybody may make the lock file first and then keep renaming fresh files
// over its name, so two writers may hold locks on two different files. No
// write may then be lost without a word.
TEST_F(StatusFile, EveryWriteLandsOrIsReportedWhileAnotherUserSwapsTheLock)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    // A world-writable sticky folder, so that a process of another uid may create and rename files
    // in it.
    ASSERT_EQ(chmod(dir.c_str(), 01777), 0);  // shared and sticky, as /tmp
    constexpr int kProcesses = 4, kThreads = 2, kRecords = 10;
    // 4 processes × 2 threads × 10 records = 80 writes.
    constexpr int kWrites = kProcesses * kThreads * kRecords;
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "another user swaps the lock file" : "nobody in the way");
        for (const std::string& path : {file, lock})
            lume_test::remove_tree(path);
        lume_test::NameSwapper swapper;
        if (swapped) {
            // The first lock file must belong to the other uid, and its inode must change within 5
            // s, so that the swapping is under way before any writer starts.
            ASSERT_TRUE(swapper.start(lock, dir + "/fresh", 65534));
            struct stat first;
            ASSERT_EQ(lstat(lock.c_str(), &first), 0);
            ASSERT_EQ(first.st_uid, 65534u);
            ASSERT_TRUE(lume_test::wait_until(
                [&] {
                    struct stat now;
                    return lstat(lock.c_str(), &now) == 0 && now.st_ino != first.st_ino;
                },
                std::chrono::milliseconds(5000)))
                << "the lock file is not being swapped";
        }
        std::vector<pid_t> writers;
        for (int w = 0; w < kProcesses; ++w)
            writers.push_back(fork_writer("p" + std::to_string(w), kThreads, kRecords));
        int failed = 0;
        for (pid_t pid : writers) {
            const int status = pid > 0 ? lume_test::wait_child(pid) : -1;
            ASSERT_TRUE(status != -1 && WIFEXITED(status)) << "a writer did not finish";
            failed += WEXITSTATUS(status);
        }
        swapper.stop();
        Listed listed;
        ASSERT_EQ(StatusManager().getPrintersFromFile(collect, &listed), 0);
        const int found = int(listed.printers.size());
        // No write may vanish silently: for example 70 found needs exactly 10 reported failures.
        EXPECT_EQ(found + failed, kWrites) << found << " found, " << failed << " reported failed";
        EXPECT_GT(found, 0);
        if (!swapped) {
            // With nobody in the way, all 80 land.
            EXPECT_EQ(found, kWrites);
        }
    }
}

// A writer killed in the middle of its work (SIGKILL, a crash, the OOM
// killer) leaves its private copy behind; the next operation clears it up,
// also in a shared folder whose setgid bit the copies' folders inherit.
TEST_F(StatusFile, CopiesOfKilledWritersAreRemovedByTheNextOperation)
{
    const std::string base = ".status";
    struct Case {
        const char* what;
        mode_t folderMode;
    };
    const Case cases[] = {
        {"a private folder", 0700},
        {"a shared setgid folder", 03777},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 0700 is a private folder; 03777 is setgid, sticky and open to all.
        ASSERT_EQ(chmod(dir.c_str(), c.folderMode), 0);
        for (int i = 0; i < 20; ++i) {
            const std::vector<std::string> before = copy_folders(dir, base);
            const pid_t pid = lume_test::fork_tied_child();
            if (pid == 0) {
                // The child saves forever, cycling through names k0 to k39, until it is killed.
                for (int r = 0;; ++r) {
                    const std::string name = "k" + std::to_string(r % 40);
                    Printer_struct p = printer(name.c_str(), "Marlix LP2200", "usb://x?serial=1",
                                               "", false, true, 0);
                    StatusManager().savePrinterToFile(&p);
                }
            }
            ASSERT_GT(pid, 0);
            // Killed while it has a copy of its own.
            const bool working = lume_test::wait_until(
                [&] {
                    for (const std::string& name : copy_folders(dir, base)) {
                        if (std::find(before.begin(), before.end(), name) == before.end())
                            return true;
                    }
                    return false;
                },
                std::chrono::milliseconds(10000));
            // Killed before the assertion, so no writer outlives a failed wait.
            kill(pid, SIGKILL);
            lume_test::wait_child(pid);
            ASSERT_TRUE(working) << "writer " << i << " never made a copy";
        }
        EXPECT_FALSE(copy_folders(dir, base).empty());
        Printer_struct last
            = printer("last", "Marlix LP2200", "usb://x?serial=1", "", false, true, 0);
        ASSERT_EQ(StatusManager().savePrinterToFile(&last), 0);
        // One ordinary save must leave only the lock and the status file, every abandoned copy
        // gone.
        EXPECT_EQ(entries(dir), (std::vector<std::string> {".lockstatus", ".status"}));
        // The file itself is whole: every record in it reads back.
        EXPECT_EQ(settings_status(file), QSettings::NoError);
        Listed listed;
        ASSERT_EQ(StatusManager().getPrintersFromFile(collect, &listed), 0);
        const std::vector<std::string> stored = names(listed);
        EXPECT_NE(std::find(stored.begin(), stored.end(), "last"), stored.end());
    }
}

// Only folders that are plainly a copy's are taken for abandoned: one of the
// user's own beside the file stays whole, whatever its name, and so does a
// folder named as a copy that holds a file no copy leaves.
TEST_F(StatusFile, FoldersThatAreNotCopiesAreLeftWhole)
{
    struct Kept {
        std::string folder;
        std::string file;
    };
    // Each kept folder either lacks the copy prefix, has the prefix with the wrong suffix length,
    // or holds a file whose name does not match any file a copy leaves.
    const std::vector<Kept> kept = {
        {".status.backup", "notes"},
        {".status.Ab12Cd", "notes"},
        {".status.lumetray-copy.Ab12Cd", "notes"},
        // Named like the settings class's files, but none of them.
        {".status.lumetray-copy.Ef34Gh", "status.mybackup"},
        {".status.lumetray-copy.Ij56Kl", "status.lock.old"},
        {".status.lumetray-copy.Mn78Op", "status.Ab12Cd3"},
        {".status.lumetray-copy.Qr90St", "status.Ab-2Cd"},
    };
    for (const Kept& k : kept) {
        const std::string folder = dir + "/" + k.folder;
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << k.folder;
        // Set again after mkdir so the umask cannot change the mode.
        ASSERT_EQ(chmod(folder.c_str(), 0700), 0) << k.folder;
        writeFile(folder + "/" + k.file, "keep me\n");
    }
    // Three rounds of save and clear, each of which clears up abandoned copies, must leave all of
    // these folders whole.
    for (int round = 0; round < 3; ++round) {
        Printer_struct p = printer("p", "Marlix LP2200", "usb://x?serial=1", "", false, true, 0);
        ASSERT_EQ(StatusManager().savePrinterToFile(&p), 0);
        ASSERT_EQ(StatusManager().clearFile(), 0);
    }
    std::vector<std::string> expected = {".lockstatus", ".status"};
    for (const Kept& k : kept) {
        EXPECT_EQ(readFile(dir + "/" + k.folder + "/" + k.file), "keep me\n") << k.folder;
        EXPECT_EQ(entries(dir + "/" + k.folder), std::vector<std::string> {k.file});
        expected.push_back(k.folder);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(dir), expected);
}

// The settings format skips what it cannot parse; a file that holds such
// content is cleared, written and read like any other, and the write says
// in the log that something was dropped.
TEST_F(StatusFile, AMalformedFileIsClearedWrittenAndRead)
{
    std::string noise(100, '\0');
    // A fixed seed, so these are the same 100 bytes on every run.
    std::mt19937 bytes(2);  // a seed whose bytes the settings class cannot parse
    for (char& c : noise)
        c = char(bytes() & 0xFF);
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> kept;  // the printers that can be read from it
    };
    const std::vector<Case> cases = {
        {"one NUL byte", std::string(1, '\0'), {}},
        {"an unterminated group header", "[printer", {}},
        {"100 random bytes", noise, {}},
        {"a record, then a NUL byte", "[printer]\nmdl\\kept\\name=kept\n" + std::string(1, '\0'),
         {"kept"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(file, c.text);
        // Checks that the settings class itself rejects the text; a case it accepts would show
        // nothing.
        ASSERT_EQ(settings_status(file), QSettings::FormatError) << "not malformed";
        lume_test::LogMark mark;
        StatusManager m;
        ASSERT_EQ(m.clearFile(), 0);
        EXPECT_EQ(readFile(file), "");

        // The malformed text again, this time for the reads and writes.
        writeFile(file, c.text);
        PRINTER_STATUS raw = block_with(0x11);
        EXPECT_EQ(m.getStatusFromFile("p", &raw), -1);
        EXPECT_TRUE(same_but_reserved(raw, block_with(0x11)));
        Listed before;
        // Listing succeeds with whatever records parse; only the last case keeps one.
        EXPECT_EQ(m.getPrintersFromFile(collect, &before), 0);
        EXPECT_EQ(names(before), c.kept);

        Printer_struct p = printer("p", "Marlix LP2200", "usb://x?serial=1", "", false, true, 0);
        ASSERT_EQ(m.savePrinterToFile(&p), 0);
        raw = block_with(4);
        ASSERT_EQ(m.saveStatusToFile("p", &raw), 0);
        // After one save the file parses with no error and keeps the earlier records, plus p.
        EXPECT_EQ(settings_status(file), QSettings::NoError);
        Listed after;
        ASSERT_EQ(m.getPrintersFromFile(collect, &after), 0);
        std::vector<std::string> expected = c.kept;
        expected.push_back("p");
        EXPECT_EQ(names(after), expected);
        PRINTER_STATUS back = block_with(0);
        ASSERT_EQ(m.getStatusFromFile("p", &back), 0);
        EXPECT_TRUE(same_but_reserved(back, raw));
        // One line for the clear, one for the first write; none once repaired.
        EXPECT_EQ(lume_test::count(mark.since(), "status file malformed"), 2u);
    }
}

// A stored value whose size the settings class cannot allocate (a list of
// 1.7 billion strings, in ten bytes) makes it throw std::bad_alloc as it
// parses that value's group: a reader that needs the group fails, one that
// does not reads on, and a write starts the file afresh; none of them ends
// the process.
TEST_F(StatusFile, AValueTooLargeToAllocateMakesTheFileUnreadable)
{
    const std::string text = "[printer]\nmdl\\a\\name=a\nstatus\\a\\PrinterStatus=3\n\n"
                             "[General]\nx=@Variant(\\0\\0\\0\\v7f\\0\\0\\0\\x12)\n";
    writeFile(file, text);
    StatusManager m;
    // The list's group parses alone; a raw block is looked up among all keys.
    Listed before;
    // Listing parses only the [printer] group and finds a.
    EXPECT_EQ(m.getPrintersFromFile(collect, &before), 0);
    EXPECT_EQ(names(before), std::vector<std::string> {"a"});
    PRINTER_STATUS raw = block_with(0x11);
    EXPECT_EQ(m.getStatusFromFile("a", &raw), -1);
    PrinterInfo_struct info;
    EXPECT_EQ(m.getPrinterInfoFromFile("a", &info), -1);
    // Failed reads do not rewrite the file.
    EXPECT_EQ(readFile(file), text) << "a reader changes nothing";

    lume_test::LogMark mark;
    Printer_struct p = printer("p", "Marlix LP2200", "usb://x?serial=1", "", false, true, 0);
    // The write succeeds, logs the malformed file once and starts it afresh: the oversized value
    // and a are both gone, and only p is listed.
    ASSERT_EQ(m.savePrinterToFile(&p), 0);
    EXPECT_EQ(lume_test::count(mark.since(), "status file malformed"), 1u) << mark.since();
    EXPECT_EQ(readFile(file).find("@Variant"), std::string::npos) << readFile(file);
    Listed after;
    ASSERT_EQ(m.getPrintersFromFile(collect, &after), 0);
    EXPECT_EQ(names(after), std::vector<std::string> {"p"});
}
