// UsbIO on simulated printers under the real libusb, with a private CUPS
// scheduler and a private /tmp: the serial from the device URI, the status
// query, the three locks and their order, the printing and scanning codes,
// bounded and stoppable lock waits, and two threads sharing the USB.
#include "status/device/usbapi.h"
#include "status/device/usbio.h"
#include "status/lumetray/lumetray.h"
#include "status/records/status_codes.h"
#include "tests/support/cupsd_suite.h"
#include "tests/support/file_lock_holder.h"
#include "tests/support/log_capture.h"
#include "tests/support/private_tmp.h"
#include "tests/support/syscall_state.h"
#include "tests/support/wait_until.h"
#include "tests/support/usb_printer_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <pthread.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

using lume_test::FileLockHolder;
using lume_test::LogMark;
using lume_test::UsbPrinterBed;
using lume_test::UsbPrinterSpec;
using lume_test::UsbRequest;

namespace {
const bool privateTmp = lume_test::registerPrivateTmp();

using lume_test::Clock;
using lume_test::ms_since;

// Exposes the resolution and the device fields.
class ProbeUsbIO : public UsbIO {
public:
    using UsbIO::address;
    using UsbIO::bus;
    using UsbIO::isOpen;
    using UsbIO::printerName;
    using UsbIO::serial;
    const char* uri() const { return url; }
};

// Zero-initializes the struct and copies at most size minus one bytes, so the last byte keeps the
// zero from `{}` and an over-long name or URI is cut short but still terminated.
Printer_struct printer_for(const char* name, const char* uri)
{
    Printer_struct p = {};
    strncpy(p.name, name, sizeof(p.name) - 1);
    strncpy(p.deviceUri, uri, sizeof(p.deviceUri) - 1);
    return p;
}

// Which of the three locks another holder could take now: the lock files
// through an open of their own, the mutex from another thread.
struct FreeLocks {
    // Each flag is true when that lock could be taken at the moment of the probe.
    bool stm, scan, mutex;
    bool operator==(const FreeLocks& o) const
    {
        return stm == o.stm && scan == o.scan && mutex == o.mutex;
    }
};
// Lets gtest print all three flags when an EXPECT_EQ on FreeLocks fails, instead of a byte dump.
std::ostream& operator<<(std::ostream& out, const FreeLocks& f)
{
    return out << "{stm " << f.stm << ", scan " << f.scan << ", mutex " << f.mutex << "}";
}
// The state every fixture test must leave behind; TearDown compares against it.
const FreeLocks kAllFree = {true, true, true};

// Each lock file is tried through a fresh FileLocker and released at once, so the probe itself
// never leaves a lock held. The mutex is tried on a separate thread so that a lock held by the
// calling test thread still counts as taken, as it would for any other holder.
FreeLocks free_locks()
{
    FreeLocks f;
    FileLocker stm, scan;
    f.stm = stm.trylock(lock_stm_file) == 0;
    f.scan = scan.trylock(lock_scan_file) == 0;
    stm.unlock();
    scan.unlock();
    // Capturing `f` by reference is sound only because the thread is joined before `f` is
    // returned.
    std::thread probe([&f] {
        f.mutex = usb_access_mutex.tryLock();
        if (f.mutex)
            usb_access_mutex.unlock();
    });
    probe.join();
    return f;
}

// Truncates on open, so each call replaces whatever an earlier case wrote instead of appending to
// it.
void write_scanner_info(const std::string& text)
{
    std::ofstream out(lock_scan_info_file, std::ios::trunc);
    out << text;
}

// Opens the device in a thread of its own, named so that the test can see
// which wait it is blocked in.
constexpr const char* kOpener = "usb opener";
// The thread captures `io` and `rc` by reference, so the caller must join it before either goes
// out of scope; `rc` receives open's return code once the lock waits end.
std::thread start_opener(UsbIO& io, std::atomic<int>& rc)
{
    return std::thread([&io, &rc] {
        // The name is how threads_named finds this thread's id; "usb opener" is 10 characters plus
        // the terminator, inside Linux's 16-byte limit for thread names.
        pthread_setname_np(pthread_self(), kOpener);
        rc = io.open(-1);
    });
}

// Until the opener is blocked in system call `number` (a lock wait's
// sleep or futex); with `lockFileHeld`, only once the opener holds the
// USB lock file, which comes before the mutex.
bool opener_blocked_in(long number, bool lockFileHeld = false)
{
    // Polls every 1 ms for up to 10 s and returns false on timeout, so a missed wait fails an
    // EXPECT_TRUE instead of hanging the test.
    return lume_test::wait_until(
        [&] {
            // While the USB lock file can still be taken, the opener has not reached the mutex
            // wait, so a futex seen now would belong to some other wait; the trylock is undone at
            // once so the probe does not block the opener.
            if (lockFileHeld) {
                FileLocker stm;
                if (stm.trylock(lock_stm_file) == 0) {
                    stm.unlock();
                    return false;
                }
            }
            // Every thread with the name is checked, and one blocked in the given system call is
            // enough.
            for (pid_t tid : lume_test::threads_named(kOpener))
                if (lume_test::blocked_syscall(getpid(), tid) == number)
                    return true;
            return false;
        },
        std::chrono::milliseconds(10000), std::chrono::milliseconds(1));
}

// kSerial is the serial carried in kUri, and kQueue is the queue SetUpTestSuite registers with
// that URI.
const char kSerial[] = "LU0001WXYZ99";
const char kUri[] = "usb://Lume/Test%20Printer?serial=LU0001WXYZ99";
const char kQueue[] = "lume_usb";

// A private scheduler with one idle queue for the printer, and a bed with
// that printer at bus 1, address 2.
class UsbIOTest : public lume_test::CupsdSuite<UsbIOTest> {
protected:
    static void SetUpTestSuite()
    {
        // Touched before the scheduler starts, so the capture exists before anything in the suite
        // can log.
        lume_test::LogCapture::instance();
        CupsdSuite::SetUpTestSuite();
        // If the base setup already failed fatally, there is no scheduler to add the queue to.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(cupsd->addQueue(kQueue, kUri, "Lume Test Printer")) << cupsd->lastError();
    }
    void SetUp() override
    {
        // A fresh bed per test, because it is a fixture member. Its printer's status block (3, 42,
        // 77) is what QueryReadsTheStatusWithoutClaiming expects back as PrinterStatus,
        // TonelStatusLevelK and drum.
        ASSERT_TRUE(bed.ok()) << bed.lastError();
        UsbPrinterSpec spec;
        spec.serial = kSerial;
        spec.deviceId = lume_test::usb_device_id_text(lume_test::usb_status_block(3, 42, 77));
        printer = bed.add(spec);
        ASSERT_GE(printer, 0) << bed.lastError();
        // Removes any scanner info file an earlier test left, so a stale bus/address pair cannot
        // turn later queries into 251.
        unlink(lock_scan_info_file);
        queue = printer_for(kQueue, kUri);
    }
    // Every test in the suite must give back the two lock files and the mutex, whether it passed
    // or failed.
    void TearDown() override { EXPECT_EQ(free_locks(), kAllFree); }

    UsbPrinterBed bed;
    int printer = -1;
    Printer_struct queue;
};
}  // namespace

TEST(UsbIOResolve, TakesTheSerialFromTheUri)
{
    struct Case {
        const char* uri;
        int result;
        const char* serial;
    };
    const Case cases[] = {
        {"usb://Lume/Test%20Printer?serial=LU0001WXYZ99", 0, "LU0001WXYZ99"},
        {"usb://Lume/Printer?interface=0&serial=Upper%2Flower", 0, "Upper/lower"},
        {"usb://Lume/Printer?serial=AbC#frag", 0, "AbC"},
        {"usb://Lume/Printer", -1, ""},
        {"usb://Lume/Printer?serial=", -1, ""},
        // The host's first label, third "_" field, decoded, case kept,
        // before the query's serial.
        {"ippusb://Lume_Printer_SerIAL42._ipp._tcp.local/", 0, "SerIAL42"},
        {"ippusb://Lume%20Test_Printer_MX00ab12._ipp._tcp.local/?serial=OTHER", 0, "MX00ab12"},
        {"ippusb://Lume%5FPrinter%5FAb12.local/", 0, "Ab12"},
        {"ippusb://Lume_Printer_Ab%2ECd.local/", 0, "Ab"},  // decoded, then split
        {"ippusb://Lume_Printer._ipp._tcp.local/?serial=QSER", 0, "QSER"},
        {"ippusb://Lume_Printer._ipp._tcp.local/", -1, ""},
        {"ippusb://Lume_Printer_.local/?serial=QSER", -1, ""},  // an empty third field wins
        {"ippusb://user@Lume_Printer_XY99:60000/ipp/print", 0, "XY99"},
        // The form the CUPS resolver turns into "ippusb://" with the same
        // host: the serial is read from that host directly.
        {"dnssd://Lume%20Test%20Printer_USB_ZZ00Q7._ipp._tcp.local/?uuid=1234", 0, "ZZ00Q7"},
        {"ipp://Lume_Printer_IPP77.local:631/ipp/print", 0, "IPP77"},
        {"socket://Lume_Printer_NOTME:9100", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        ProbeUsbIO io;
        // The baseline resolution; without it the kept-URI check below would have nothing to
        // compare against.
        ASSERT_EQ(io.resolveUrl("usb://Lume/Old?serial=OLD1"), 0);
        EXPECT_EQ(io.resolveUrl(c.uri), c.result);
        EXPECT_STREQ(io.serial, c.serial);
        // A failed resolution keeps the previous URI.
        EXPECT_STREQ(io.uri(), c.result == 0 ? c.uri : "usb://Lume/Old?serial=OLD1");
    }
}

// The queue name comes from the Printer_struct, not from the URI; a second resolution of the same
// URI still succeeds with the same serial, and null input of either kind gives -1.
TEST(UsbIOResolve, KeepsTheQueueNameAndResolvesTheSameUriOnce)
{
    ProbeUsbIO io;
    Printer_struct p = printer_for("office queue", kUri);
    EXPECT_EQ(io.resolvePrinterUrl(&p), 0);
    EXPECT_EQ(io.printerName, QString("office queue"));
    EXPECT_EQ(io.resolveUrl(kUri), 0);
    EXPECT_STREQ(io.serial, kSerial);
    EXPECT_EQ(io.resolveUrl(nullptr), -1);
    EXPECT_EQ(io.resolvePrinterUrl(nullptr), -1);
}

// 0xA1 is the USB request type for device-to-host, class-specific and interface-recipient, which
// the printer class uses to read the device ID. Exactly one such request and no Claim show that
// the status was read through one device-id request without claiming an interface.
TEST_F(UsbIOTest, QueryReadsTheStatusWithoutClaiming)
{
    UsbIO io;
    PrinterStatus_struct status;
    EXPECT_EQ(Lumetray::getDeviceStatus(&io, &queue, &status), 0);
    EXPECT_EQ(status.PrinterStatus, 3);
    EXPECT_EQ(status.TonelStatusLevelK, 42);
    EXPECT_EQ(status.drum, 77);
    EXPECT_EQ(bed.count(printer, UsbRequest::Claim), 0);
    int deviceIds = 0;
    for (const UsbRequest& r : bed.requests(printer))
        deviceIds += r.kind == UsbRequest::Control && r.requestType == 0xA1;
    EXPECT_EQ(deviceIds, 1);
}

// Without a serial in the URI, every call fails before any USB request, so the bed records nothing
// at all.
TEST_F(UsbIOTest, UriWithoutSerialTouchesNoUsb)
{
    UsbIO io;
    Printer_struct bare = printer_for(kQueue, "usb://Lume/Test%20Printer");
    char buffer[1024];
    EXPECT_EQ(io.queryPrinterDeviceId(&bare, buffer, sizeof(buffer)), -1);
    EXPECT_EQ(io.openPrinter(&bare, -1), -1);
    EXPECT_FALSE(io.isPrinterConnected(&bare));
    EXPECT_STREQ(io.getPrinterConnectTo(&bare), "");
    EXPECT_TRUE(bed.requests().empty());
}

// Before open, all five I/O calls return -1 and produce no traffic. After openPrinter with
// interface 0, the interface is bound to usbfs until close.
TEST_F(UsbIOTest, OpenWithAnInterfaceClaimsItAndPassesRequestsThrough)
{
    ProbeUsbIO io;
    char buffer[64];
    std::string frame = "frame";
    // Closed: nothing passes.
    EXPECT_EQ(io.write(frame.data(), 5), -1);
    EXPECT_EQ(io.read(buffer, sizeof(buffer)), -1);
    EXPECT_EQ(io.getDeviceId(buffer, sizeof(buffer)), -1);
    EXPECT_EQ(io.write_bulk(frame.data(), 5), -1);
    EXPECT_EQ(io.read_bulk(buffer, sizeof(buffer)), -1);
    EXPECT_TRUE(bed.requests().empty());

    ASSERT_EQ(io.openPrinter(&queue, 0), 0);
    EXPECT_EQ(io.address, 2);
    EXPECT_EQ(io.bus, 1);
    EXPECT_EQ(bed.driver(printer, 0), "usbfs");
    EXPECT_EQ(io.write(frame.data(), 5), 5);
    // The vendor reply is queued before the read, so the read returns exactly the five bytes of
    // "reply".
    bed.queueVendorReply(printer, "reply");
    EXPECT_EQ(io.read(buffer, sizeof(buffer)), 5);
    EXPECT_EQ(io.write_bulk(frame.data(), 5), 5);
    EXPECT_EQ(io.getDeviceId(buffer, sizeof(buffer)), 0);
    EXPECT_EQ(io.close(), 0);
    // A second close also returns 0 and releases nothing more: the Release count below is still 1.
    EXPECT_EQ(io.close(), 0);
    EXPECT_EQ(bed.driver(printer, 0), "");
    EXPECT_EQ(bed.count(printer, UsbRequest::Claim), 1);
    EXPECT_EQ(bed.count(printer, UsbRequest::Release), 1);
}

// The opener's place in the wait order is read from the system call it is blocked in:
// clock_nanosleep for the lock file's retry pause, futex for the mutex.
TEST_F(UsbIOTest, LocksAreTakenInOrderAndHeldUntilClose)
{
    // The USB lock file comes first: while another process holds it,
    // neither the mutex nor the scanner lock is taken and USB is untouched.
    {
        FileLockHolder other;
        ASSERT_TRUE(other.hold(lock_stm_file));
        ProbeUsbIO io;
        // Ten seconds is far longer than the test needs to release the holder, so the wait cannot
        // time out first.
        io.setLockWaitMs(10000);
        ASSERT_EQ(io.resolvePrinterUrl(&queue), 0);
        std::atomic<int> rc {-100};
        std::thread opener = start_opener(io, rc);
        EXPECT_TRUE(opener_blocked_in(SYS_clock_nanosleep)) << "the lock file's retry pause";
        EXPECT_EQ(rc.load(), -100);
        // Only the other holder's lock file is taken; the opener has not yet touched the mutex or
        // the scanner lock.
        EXPECT_EQ(free_locks(), (FreeLocks {false, true, true}));
        EXPECT_TRUE(bed.requests().empty());
        other.release();
        opener.join();
        ASSERT_EQ(rc.load(), 0);
        // Once open returns, the object itself holds all three locks until close.
        EXPECT_EQ(free_locks(), (FreeLocks {false, false, false}));
        io.close();
        EXPECT_EQ(free_locks(), kAllFree);
    }
    // Then the mutex: while another thread holds it, the lock file is
    // already taken, the scanner lock not yet.
    {
        bed.clearRequests();
        ProbeUsbIO io;
        io.setLockWaitMs(10000);
        ASSERT_EQ(io.resolvePrinterUrl(&queue), 0);
        usb_access_mutex.lock();
        std::atomic<int> rc {-100};
        std::thread opener = start_opener(io, rc);
        // Passing true makes sure the futex belongs to the mutex wait, since the opener already
        // holds the lock file at that point.
        EXPECT_TRUE(opener_blocked_in(SYS_futex, true)) << "the mutex wait";
        EXPECT_EQ(rc.load(), -100);
        FileLocker stm, scan;
        // The lock file is taken by the blocked opener, while the scanner lock is still free,
        // because it comes after the mutex.
        EXPECT_EQ(stm.trylock(lock_stm_file), -1);
        EXPECT_EQ(scan.trylock(lock_scan_file), 0);
        scan.unlock();
        EXPECT_TRUE(bed.requests().empty());
        usb_access_mutex.unlock();
        opener.join();
        ASSERT_EQ(rc.load(), 0);
        io.close();
    }
}

// Each case sets up one cause of failure, checks the code openPrinter returns, then releases
// everything, checks that no lock is left and reopens with the same object.
TEST_F(UsbIOTest, FailurePathsLeaveNoLockBehind)
{
    struct Case {
        const char* name;
        const char* uri;
        int interface;
        int claimErrno;
        bool holdStm, holdMutex, scannerOnThisDevice;
        int result;
    };
    const Case cases[] = {
        {"no such device", "usb://Lume/P?serial=NOPE0000", -1, 0, false, false, false, -1},
        {"claim refused", kUri, 0, EBUSY, false, false, false, LIBUSB_ERROR_BUSY},
        {"scanner busy with it", kUri, -1, 0, false, false, true, 251},
        {"USB lock file held", kUri, -1, 0, true, false, false, 249},
        {"USB mutex held", kUri, -1, 0, false, true, false, 249},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A claim errno of 0 lets the claim succeed; it is reset to 0 after each case before the
        // reopen.
        bed.setClaimErrno(printer, c.claimErrno);
        FileLockHolder stmHolder, scanHolder;
        if (c.holdStm) {
            ASSERT_TRUE(stmHolder.hold(lock_stm_file));
        }
        if (c.scannerOnThisDevice) {
            ASSERT_TRUE(scanHolder.hold(lock_scan_file));
            // Names bus 1, address 2, the bed printer's own place, so the held scanner lock
            // applies to this device.
            write_scanner_info("[General]\nBus_Number=1\nDevice_Address=2\n");
        }
        if (c.holdMutex)
            usb_access_mutex.lock();
        ProbeUsbIO io;
        io.setLockWaitMs(300);
        Printer_struct p = printer_for(kQueue, c.uri);
        const auto start = Clock::now();
        EXPECT_EQ(io.openPrinter(&p, c.interface), c.result);
        // For the lock-wait cases the call must take at least 290 ms, just under the 300 ms limit,
        // which shows that it waited rather than failing at once.
        if (c.result == usb_error_usb_locked) {
            EXPECT_GE(ms_since(start), 290);
        }
        EXPECT_FALSE(io.isOpen);
        // Closing an object that never opened still returns 0.
        EXPECT_EQ(io.close(), 0);
        if (c.holdMutex)
            usb_access_mutex.unlock();
        stmHolder.release();
        scanHolder.release();
        unlink(lock_scan_info_file);
        // All holders are released first, so any lock still taken here would have been left by the
        // failed open.
        EXPECT_EQ(free_locks(), kAllFree);
        // The object is usable again.
        bed.setClaimErrno(printer, 0);
        // The same object opens the real queue again, so a failed open leaves it reusable.
        EXPECT_EQ(io.openPrinter(&queue, c.interface), 0);
        io.close();
    }
}

// Runs once for each wait, with the default limit. A result under 3000 ms shows that the stop
// request ended the wait, not the 30 s limit.
TEST_F(UsbIOTest, StopRequestEndsEitherLockWait)
{
    for (bool mutexHeld : {false, true}) {
        SCOPED_TRACE(mutexHeld ? "mutex" : "lock file");
        FileLockHolder other;
        if (mutexHeld)
            usb_access_mutex.lock();
        else
            ASSERT_TRUE(other.hold(lock_stm_file));
        StopSignal stop;
        UsbIO io;  // the default 30 s limit
        io.setStopSignal(&stop);
        EXPECT_EQ(io.stopSignal(), &stop);
        ASSERT_EQ(io.resolvePrinterUrl(&queue), 0);
        std::atomic<int> rc {-100};
        const auto start = Clock::now();
        std::thread opener = start_opener(io, rc);
        // Either wait sleeps on a condition or the mutex: a futex.
        EXPECT_TRUE(opener_blocked_in(SYS_futex, mutexHeld));
        stop.request();
        opener.join();
        EXPECT_EQ(rc.load(), usb_error_usb_locked);
        EXPECT_LT(ms_since(start), 3000);
        if (mutexHeld)
            usb_access_mutex.unlock();
    }
    EXPECT_TRUE(bed.requests().empty());
}

TEST_F(UsbIOTest, PrintingQueueGives250WithoutUsbTraffic)
{
    // A submitted job keeps the queue printing until cancelJobs below.
    ASSERT_GT(cupsd->submitJob(kQueue), 0) << cupsd->lastError();
    ProbeUsbIO io;
    char buffer[1024] = {};
    // While the queue prints, the query returns usb_error_printing, and getDeviceStatus still
    // returns 0 but reports status 250 and toner -1, with no USB request and no lock taken.
    EXPECT_EQ(io.queryPrinterDeviceId(&queue, buffer, sizeof(buffer)), usb_error_printing);
    PrinterStatus_struct status;
    EXPECT_EQ(Lumetray::getDeviceStatus(&io, &queue, &status), 0);
    EXPECT_EQ(status.PrinterStatus, 250);
    EXPECT_EQ(status.TonelStatusLevelK, -1);
    EXPECT_TRUE(bed.requests().empty());
    EXPECT_EQ(free_locks(), kAllFree);
    EXPECT_TRUE(cupsd->cancelJobs(kQueue)) << cupsd->lastError();
    // Once the jobs are cancelled, the same object queries normally again.
    EXPECT_EQ(io.queryPrinterDeviceId(&queue, buffer, sizeof(buffer)), 0);
}

// Only bus 1 together with address 2 matches the printer, with or without a [General] header; a
// different address or bus, zero values, an [Other] section or no file at all lets the query go
// through.
TEST_F(UsbIOTest, ScannerOnThisDeviceGives251AnotherDoesNot)
{
    struct Case {
        const char* info;  // nullptr: no info file
        int result;
    };
    const Case cases[] = {
        {"Bus_Number=1\nDevice_Address=2\n", 251},
        {"[General]\nBus_Number=1\nDevice_Address=2\nDevice_Uri=usb://scanner\n", 251},
        {"Bus_Number=1\nDevice_Address=7\n", 0},
        {"Bus_Number=2\nDevice_Address=2\n", 0},
        {"Bus_Number=0\nDevice_Address=0\n", 0},
        {"[Other]\nBus_Number=1\nDevice_Address=2\n", 0},
        {nullptr, 0},
    };
    FileLockHolder scanner;
    // The scanner lock is held for every case, so the info file alone decides each result.
    ASSERT_TRUE(scanner.hold(lock_scan_file));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info ? c.info : "no info file");
        unlink(lock_scan_info_file);
        if (c.info)
            write_scanner_info(c.info);
        bed.clearRequests();
        // Marks the log position, so since() returns only this case's lines.
        LogMark mark;
        UsbIO io;
        char buffer[1024] = {};
        EXPECT_EQ(io.queryPrinterDeviceId(&queue, buffer, sizeof(buffer)), c.result);
        const bool logged
            = mark.since().find("usb locked by sane bus:1 ,address:2\n") != std::string::npos;
        EXPECT_EQ(logged, c.result == 251);
        int deviceIds = 0;
        for (const UsbRequest& r : bed.requests(printer))
            deviceIds += r.kind == UsbRequest::Control && r.requestType == 0xA1;
        // A 251 result must come before any device-id request, and every other result must send
        // exactly one.
        EXPECT_EQ(deviceIds, c.result == 251 ? 0 : 1);
        // The scanner's lock stays with the scanner.
        EXPECT_EQ(free_locks(), (FreeLocks {true, false, true}));
    }
    scanner.release();
    unlink(lock_scan_info_file);
}

// Until start-up assigns the scanner back end's names, a process that only
// links the library coordinates through files of its own names.
TEST_F(UsbIOTest, BeforeStartUpTheScannerFilesHaveTheirOwnNames)
{
    // These asserts fail first if the names were changed before this test, in which case the 251
    // below would test nothing.
    ASSERT_STREQ(lock_scan_file, "/tmp/.scanner_lock");
    ASSERT_STREQ(lock_scan_info_file, "/tmp/.scanner_info_lock");
    FileLockHolder scanner;
    ASSERT_TRUE(scanner.hold("/tmp/.scanner_lock"));
    write_scanner_info("Bus_Number=1\nDevice_Address=2\n");
    UsbIO io;
    char buffer[1024] = {};
    EXPECT_EQ(io.queryPrinterDeviceId(&queue, buffer, sizeof(buffer)), 251);
    scanner.release();
    unlink(lock_scan_info_file);
}

TEST_F(UsbIOTest, ScannerInfoFileIsNotFollowedThroughALink)
{
    const std::string target = "/tmp/usbio_info_target";
    {
        std::ofstream out(target);
        out << "Bus_Number=1\nDevice_Address=2\nDevice_Uri=usb://elsewhere\n";
    }
    // The info file path is a symlink to a file that names this printer's bus and address.
    ASSERT_EQ(symlink(target.c_str(), lock_scan_info_file), 0);
    int address = -1, bus = -1;
    // The link is not followed: the call returns false and resets both outputs from -1 to 0.
    EXPECT_FALSE(get_locked_sane_scanner(address, bus));
    EXPECT_EQ(address, 0);
    EXPECT_EQ(bus, 0);
    unlink(lock_scan_info_file);
    unlink(target.c_str());
}

TEST_F(UsbIOTest, SaneDeviceUriIsReadOnlyWhileTheScannerHoldsItsLock)
{
    write_scanner_info("Bus_Number=1\nDevice_Address=2\nDevice_Uri=usb://scanner?serial=1\n");
    QString uri = "stale";
    // Without the scanner lock, get_sane_device_uri returns 0 and clears the "stale" value; with
    // the lock held, it returns 1 and the file's Device_Uri.
    EXPECT_EQ(get_sane_device_uri(uri), 0);
    EXPECT_TRUE(uri.isEmpty());
    FileLockHolder scanner;
    ASSERT_TRUE(scanner.hold(lock_scan_file));
    EXPECT_EQ(get_sane_device_uri(uri), 1);
    EXPECT_EQ(uri, QString("usb://scanner?serial=1"));
    scanner.release();
    unlink(lock_scan_info_file);
}

TEST_F(UsbIOTest, ConnectionTextAndReachability)
{
    UsbPrinterSpec five;
    five.serial = "QQ0005KLMN";
    five.address = 5;
    ASSERT_GE(bed.add(five), 0) << bed.lastError();
    ProbeUsbIO io;
    Printer_struct at5 = printer_for("five", "usb://Lume/P?serial=KLMN");
    // The connection text is "USB" followed by the address zero-padded to three digits: address 5
    // gives "USB005".
    EXPECT_STREQ(io.getPrinterConnectTo(&at5), "USB005");
    EXPECT_EQ(io.address, 5);
    EXPECT_TRUE(io.isPrinterConnected(&at5));
    Printer_struct absent = printer_for("absent", "usb://Lume/P?serial=GONE0000");
    EXPECT_STREQ(io.getPrinterConnectTo(&absent), "");
    // A device that cannot be found resets the address to -1 and gives empty text.
    EXPECT_EQ(io.address, -1);
    EXPECT_FALSE(io.isPrinterConnected(&absent));
}

TEST_F(UsbIOTest, LockFileThatIsALinkGives249AtOnce)
{
    const std::string target = "/tmp/usbio_lock_target";
    unlink(lock_stm_file);
    // The USB lock file path is replaced by a link to a path that does not exist.
    ASSERT_EQ(symlink(target.c_str(), lock_stm_file), 0);
    UsbIO io;  // the default 30 s limit: an unusable file is not waited for
    char buffer[1024] = {};
    const auto start = Clock::now();
    // The link fails at once with usb_error_usb_locked, well under 3 s despite the 30 s limit,
    // with no USB request, and the link's target is never created.
    EXPECT_EQ(io.queryPrinterDeviceId(&queue, buffer, sizeof(buffer)), usb_error_usb_locked);
    EXPECT_LT(ms_since(start), 3000);
    EXPECT_TRUE(bed.requests().empty());
    EXPECT_NE(access(target.c_str(), F_OK), 0);
    unlink(lock_stm_file);
}

TEST_F(UsbIOTest, UnpluggedPrinterIsNotFound)
{
    UsbIO io;
    char buffer[1024] = {};
    ASSERT_EQ(io.queryPrinterDeviceId(&queue, buffer, sizeof(buffer)), 0);
    // After the printer is removed, the query returns a negative code and sends no request to any
    // device.
    bed.remove(printer);
    bed.clearRequests();
    EXPECT_LT(io.queryPrinterDeviceId(&queue, buffer, sizeof(buffer)), 0);
    EXPECT_FALSE(io.isPrinterConnected(&queue));
    EXPECT_TRUE(bed.requests().empty());
}

TEST_F(UsbIOTest, ScanInterfaceOfTheResolvedDevice)
{
    UsbIO io;
    ASSERT_EQ(io.resolvePrinterUrl(&queue), 0);
    // A resolved object reports scan interface 1, and an unresolved one reports -1.
    EXPECT_EQ(io.getScanInterface(), 1);
    UsbIO unresolved;
    EXPECT_EQ(unresolved.getScanInterface(), -1);
}

TEST_F(UsbIOTest, TwoThreadsNeverOverlapOnTheUsb)
{
    UsbPrinterSpec second;
    second.serial = "QQ0002KLMN";
    second.address = 3;
    const int other = bed.add(second);
    ASSERT_GE(other, 0) << bed.lastError();
    // Slow replies widen the window an overlap would show in.
    bed.setReplyDelayMs(printer, 20);
    bed.setReplyDelayMs(other, 20);
    constexpr int kQueries = 4;
    std::atomic<int> failures {0};
    auto poll = [&](const char* uri) {
        Printer_struct p = printer_for("q", uri);
        for (int i = 0; i < kQueries; ++i) {
            // A new object for each query, so every query goes through its own open and close.
            UsbIO io;
            char buffer[1024] = {};
            if (io.queryPrinterDeviceId(&p, buffer, sizeof(buffer)) != 0)
                ++failures;
        }
    };
    std::thread a(poll, kUri);
    std::thread b(poll, "usb://Lume/P?serial=QQ0002KLMN");
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);

    // Every device-id request is answered before anything else reaches the
    // bus, and each printer was asked kQueries times.
    const auto record = bed.requests();
    int asked[2] = {0, 0};
    for (size_t i = 0; i < record.size(); ++i) {
        const UsbRequest& r = record[i];
        if (r.kind != UsbRequest::Control || r.requestType != 0xA1)
            continue;
        // Index 0 counts the fixture's printer, index 1 the second one.
        ++asked[r.printer == printer ? 0 : 1];
        // Asserted rather than expected, so record[i + 1] below is never read out of range.
        ASSERT_LT(i + 1, record.size());
        EXPECT_EQ(record[i + 1].kind, UsbRequest::Reap) << "request " << i;
        EXPECT_EQ(record[i + 1].printer, r.printer) << "request " << i;
    }
    EXPECT_EQ(asked[0], kQueries);
    EXPECT_EQ(asked[1], kQueries);
    // Sessions do not interleave: from one open of a printer to its
    // device-id answer, only that session's requests appear.
    int open = -1;
    for (const UsbRequest& r : record) {
        if (r.kind == UsbRequest::Connect) {
            EXPECT_EQ(r.printer, open);
            open = -1;
        } else if (r.kind == UsbRequest::Control && r.requestType == 0xA1) {
            EXPECT_EQ(open, -1);
            open = r.printer;
        }
    }
}

namespace {
// No scheduler answers: the queue counts as processing, lpstat lists no
// job, so the device is opened for a look but no interface is claimed.
class UsbIODeadSchedulerTest : public ::testing::Test {
protected:
    // The fixture's scheduler is started dead; the suite uses it only through that state and frees
    // it in TearDownTestSuite.
    static void SetUpTestSuite()
    {
        dead = new lume_test::CupsdFixture;
        ASSERT_TRUE(dead->startDead()) << dead->lastError();
    }
    static void TearDownTestSuite()
    {
        delete dead;
        dead = nullptr;
    }
    // Defined inline in the class, as C++17 allows, so no out-of-class definition is needed.
    static inline lume_test::CupsdFixture* dead = nullptr;
};
}  // namespace

TEST_F(UsbIODeadSchedulerTest, OpensWithoutClaimWhenCupsCannotTell)
{
    // The bed is local to the test, because this suite has no per-test fixture members.
    UsbPrinterBed bed;
    ASSERT_TRUE(bed.ok()) << bed.lastError();
    UsbPrinterSpec spec;
    spec.serial = kSerial;
    const int printer = bed.add(spec);
    ASSERT_GE(printer, 0) << bed.lastError();
    UsbIO io;
    Printer_struct queue = printer_for(kQueue, kUri);
    // Opening with interface 0 still succeeds, and a device-id read returns text containing
    // "STS:", yet no Claim is recorded and no lock outlives close.
    ASSERT_EQ(io.openPrinter(&queue, 0), 0);
    char buffer[1024] = {};
    EXPECT_EQ(io.getDeviceId(buffer, sizeof(buffer)), 0);
    EXPECT_NE(strstr(buffer, "STS:"), nullptr);
    io.close();
    EXPECT_EQ(bed.count(printer, UsbRequest::Claim), 0);
    EXPECT_EQ(free_locks(), kAllFree);
}
