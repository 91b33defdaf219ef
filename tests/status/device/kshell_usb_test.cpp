// The device command shell over USB: a simulated USB printer under the real
// libusb, reached through the real device manager and USB device, answering
// the vendor control requests with scripted replies (good, busy, short,
// stalled) and writes that stall or send half the request. The shell's
// waits go to a clock that records them.
#include "status/device/devicemanager.h"
#include "status/device/kshell.h"
#include "tests/status/device/kshell_frames.h"
#include "tests/support/log_capture.h"
#include "tests/support/private_tmp.h"
#include "tests/support/recording_clock.h"
#include "tests/support/usb_printer_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using lume_test::LogMark;
using lume_test::UsbPrinterBed;
using lume_test::UsbPrinterSpec;
using lume_test::UsbRequest;
using namespace kshell_test;

namespace {

// Registered at static initialisation, before any test runs; the flag itself is never read.
const bool privateTmp = lume_test::registerPrivateTmp();

const char* const serial = "LUKS000001";
const char* const uri = "usb://Lume/KShell?serial=LUKS000001";

// No scheduler to ask: the queue check finds no job and the device opens.
const bool noScheduler = setenv("CUPS_SERVER", "/tmp/no-scheduler.sock", 1) == 0;

// What the printer saw of the exchange.
struct Seen {
    // One entry per vendor OUT control request with the matching request and value, holding the
    // bytes that were sent.
    std::vector<std::string> writes;  // vendor OUT data
    // The wLength of each vendor IN control request, which is how many bytes the shell asked for,
    // not how many came back.
    std::vector<int> reads;           // vendor IN lengths
    // Counts class IN requests with bRequest 0, which in the USB printer class is GET_DEVICE_ID.
    int deviceIdRequests = 0;
    int claims = 0;
};

// Sorts the bed's request log for one printer. Claims are counted before the control filter
// because a claim is not a control request. Any other kind, and any control request that matches
// none of the three patterns, is ignored.
Seen seen(const UsbPrinterBed& bed, int printer)
{
    Seen s;
    for (const UsbRequest& r : bed.requests(printer)) {
        if (r.kind == UsbRequest::Claim)
            ++s.claims;
        if (r.kind != UsbRequest::Control)
            continue;
        // Per the USB standard, 0x41 is vendor, host-to-device, interface recipient; 0xC1 is the
        // same in the device-to-host direction; 0xA1 is class, device-to-host, interface.
        if (r.requestType == 0x41 && r.request == 0x4D && r.value == 0x3C2B)
            s.writes.push_back(r.data);
        else if (r.requestType == 0xC1)
            s.reads.push_back(r.length);
        else if (r.requestType == 0xA1 && r.request == 0)
            ++s.deviceIdRequests;
    }
    return s;
}

// Appends `times` copies of `value` to `head`, so the expected wait lists can be built by nesting.
// For example, repeat({200}, 250, 2) gives {200, 250, 250}.
std::vector<int> repeat(std::vector<int> head, int value, int times)
{
    head.insert(head.end(), size_t(times), value);
    return head;
}

// One simulated printer, a manager and a shell opened on it.
class UsbShell {
public:
    UsbShell()
    {
        // The log capture is set up before anything can log, so LogMark in the tests sees all
        // output.
        lume_test::LogCapture::instance();
        // If the bed could not start, printer stays -1 and each test's ASSERT_GE stops the test.
        if (!bed.ok())
            return;
        printer = bed.add(spec());
        // The record is zeroed first, so fields the shell reads but this code does not set start
        // out empty.
        record = {};
        snprintf(record.name, sizeof(record.name), "kshell-usb");
        // The URI's serial matches spec().serial, so the manager finds the simulated printer. The
        // last test swaps in a different serial.
        snprintf(record.deviceUri, sizeof(record.deviceUri), "%s", uri);
    }
    ~UsbShell() { shell.close(); }

    static UsbPrinterSpec spec()
    {
        UsbPrinterSpec s;
        s.serial = serial;
        return s;
    }

    UsbPrinterBed bed;
    int printer = -1;
    // Holds the record handed to shell.open(); it must outlive the shell's use of it.
    Printer_struct record;
    RecordingClock clock;
    DeviceManager manager;
    // Declared after clock and manager, so both exist when the shell takes their addresses, and
    // both outlive it.
    KShell shell {&manager, &clock};
};

}  // namespace

TEST(KShellUsbTest, OpensWithoutClaimingAndExchangesOverVendorRequests)
{
    ASSERT_TRUE(noScheduler);
    UsbShell usb;
    ASSERT_TRUE(usb.bed.ok()) << usb.bed.lastError();
    ASSERT_GE(usb.printer, 0) << usb.bed.lastError();
    ASSERT_EQ(0, usb.shell.open(&usb.record));
    ASSERT_NE(nullptr, usb.shell.device);
    EXPECT_EQ(1, usb.shell.device->type());

    // A 104-byte block. The frame below pads it with 76 zeros, so the written payload is 180
    // bytes.
    const std::string block = pattern(104, 9);
    usb.bed.queueVendorReply(usb.printer, reply(0x3E));
    EXPECT_EQ(0x3E, usb.shell.set_262_17(const_cast<char*>(block.data())));
    EXPECT_EQ(0, usb.shell.close());

    const Seen s = seen(usb.bed, usb.printer);
    EXPECT_EQ(0, s.claims);
    // Exactly one GET_DEVICE_ID request, and the read list below holds only the reply read. A
    // successful device-ID request means no extra drain read.
    EXPECT_EQ(1, s.deviceIdRequests) << "the device is drained before the exchange";
    ASSERT_EQ(1u, s.writes.size());
    EXPECT_EQ(frame(262, 17, block + zeros(76)), s.writes[0]);
    EXPECT_EQ(std::vector<int> {11}, s.reads);
    // A single 200 ms wait comes between the write and the first read, because the reply came on
    // the first read.
    EXPECT_EQ(std::vector<int> {200}, usb.clock.waits);
}

TEST(KShellUsbTest, RepliesPacingAndRetries)
{
    ASSERT_TRUE(noScheduler);
    struct Case {
        const char* name;
        std::function<void(UsbPrinterBed&, int)> script;
        int result;
        // The caller's char starts as 0x11, so a case that leaves it untouched expects 0x11.
        char value;              // what the caller gets back
        size_t writes;           // requests sent
        size_t reads;            // reads of the reply
        std::vector<int> waits;  // in milliseconds
        size_t busyLogged;
    };
    auto queue = [](std::vector<std::string> replies) {
        return [replies](UsbPrinterBed& bed, int p) {
            for (const std::string& r : replies)
                bed.queueVendorReply(p, r);
        };
    };
    // A well-formed reply carrying 0x77, which every successful case must hand back.
    const std::string good = reply(0, "\x77");
    // A 12-byte reply whose opening bytes differ from a good reply's. The shell treats it as no
    // reply, and after six of them it writes the request again.
    const std::string noMagic = std::string("\x4D\x3C\x2B\x00", 4) + zeros(7) + "\x66";
    const std::vector<Case> cases = {
        {"first read", queue({good}), 0, 0x77, 1, 1, {200}, 0},
        {"busy, then the reply",
         queue({busy(1), busy(0x80), good}),
         0,
         0x77,
         1,
         3,
         {200, 100, 250, 100, 250},
         2},
        {"a busy-like reply with a zero flag is a short read",
         queue({busy(0), good}),
         0,
         0x77,
         1,
         2,
         {200, 250},
         0},
        {"short reads",
         queue({"\x4D\x3C", "", good.substr(0, 11), good}),
         0,
         0x77,
         1,
         4,
         {200, 250, 250, 250},
         0},
        {"a stalled read",
         [&](UsbPrinterBed& bed, int p) {
             // The first read stalls. The shell waits 250 ms as for a short read, and the second
             // read gets the good reply.
             bed.queueVendorStall(p);
             bed.queueVendorReply(p, good);
         },
         0,
         0x77,
         1,
         2,
         {200, 250},
         0},
        {"a stalled write counts as sent",
         [&](UsbPrinterBed& bed, int p) {
             // The write stalls, yet the shell goes on to read, and the request is still recorded,
             // so writes stays 1.
             bed.setFault(p, lume_test::UsbCall::VendorOut, lume_test::UsbFault::Stall);
             bed.queueVendorReply(p, good);
         },
         0,
         0x77,
         1,
         1,
         {200},
         0},
        {"the reads follow a write that sent half the request",
         [&](UsbPrinterBed& bed, int p) {
             // Only half the request is written. The shell still reads once and takes the reply
             // without writing again.
             bed.setFault(p, lume_test::UsbCall::VendorOut, lume_test::UsbFault::Short);
             bed.queueVendorReply(p, good);
         },
         0,
         0x77,
         1,
         1,
         {200},
         0},
        {"busy restarts the count of six reads",
         queue({"", "", "", "", "", busy(), "", "", "", "", "", good}), 0, 0x77, 1, 12,
         repeat(repeat(repeat({200}, 250, 5), 100, 1), 250, 6), 1},
        {"six replies without the magic, then the second attempt",
         queue({noMagic, noMagic, noMagic, noMagic, noMagic, noMagic, good}), 0, 0x77, 2, 7,
         repeat(repeat({200}, 250, 6), 200, 1), 0},
        {"no reply on either attempt", queue({}), -1, 0x11, 2, 12,
         repeat(repeat(repeat({200}, 250, 6), 200, 1), 250, 6), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UsbShell usb;
        ASSERT_TRUE(usb.bed.ok()) << usb.bed.lastError();
        ASSERT_GE(usb.printer, 0) << usb.bed.lastError();
        ASSERT_EQ(0, usb.shell.open(&usb.record));
        // The script runs after open(), so nothing in it is consumed by the open itself.
        c.script(usb.bed, usb.printer);
        LogMark mark;
        // Sentinel: the "no reply" case shows that a failed exchange leaves the caller's value as
        // it was.
        char value = 0x11;
        EXPECT_EQ(c.result, usb.shell.get_262_8(&value));
        EXPECT_EQ(c.value, value);
        usb.shell.close();

        const Seen s = seen(usb.bed, usb.printer);
        // Every retry writes the same empty-payload frame, checked one by one below.
        ASSERT_EQ(c.writes, s.writes.size());
        for (const std::string& w : s.writes)
            EXPECT_EQ(frame(262, 8, ""), w);
        // The whole wait sequence is compared, so both order and count matter. In the "busy, then
        // the reply" case, 200 comes before the first read, and each busy adds 100 then 250.
        EXPECT_EQ(c.waits, usb.clock.waits);
        EXPECT_EQ(c.reads, s.reads.size());
        // Only lines logged since the mark are counted, one per busy reply.
        EXPECT_EQ(c.busyLogged, lume_test::count(mark.since(), "USB busy, waiting...\n"));
    }
}

TEST(KShellUsbTest, DeviceStuckBusyIsGivenUpAfterThirtySeconds)
{
    ASSERT_TRUE(noScheduler);
    UsbShell usb;
    ASSERT_TRUE(usb.bed.ok()) << usb.bed.lastError();
    ASSERT_GE(usb.printer, 0) << usb.bed.lastError();
    ASSERT_EQ(0, usb.shell.open(&usb.record));
    for (int i = 0; i < 200; ++i)
        usb.bed.queueVendorReply(usb.printer, busy());
    // Time is measured on the recording clock, so the 30 s never really pass.
    const int64_t start = usb.clock.now;
    LogMark mark;
    char value = 0x11;
    EXPECT_EQ(-1, usb.shell.get_263_0(&value));
    // The busy limit gives up without writing into the caller's char.
    EXPECT_EQ(0x11, value);
    usb.shell.close();

    // Each busy reply costs 350 ms here; the exchange stops at the first
    // one that comes 30 s or more after it began, without a second attempt.
    const int64_t spent = usb.clock.now - start;
    EXPECT_GE(spent, 30000);
    // The 200 ms first wait plus whole 350 ms busy steps puts the stop on the first step that
    // reaches 30000 ms; one step more would cross the upper bound.
    EXPECT_LT(spent, 30000 + 350);
    const Seen s = seen(usb.bed, usb.printer);
    EXPECT_EQ(1u, s.writes.size());
    // Fewer than the 200 queued busy replies were read, so the limit, not the queue, ended the
    // exchange.
    EXPECT_LT(s.reads.size(), 200u);
    EXPECT_NE(std::string::npos, mark.since().find("device busy too long\n"));
}

TEST(KShellUsbTest, DrainReadWhenTheDeviceIdRequestFails)
{
    ASSERT_TRUE(noScheduler);
    UsbShell usb;
    ASSERT_TRUE(usb.bed.ok()) << usb.bed.lastError();
    ASSERT_GE(usb.printer, 0) << usb.bed.lastError();
    ASSERT_EQ(0, usb.shell.open(&usb.record));
    // A stalled GET_DEVICE_ID makes the shell read once more before writing, to drain the device.
    usb.bed.setFault(usb.printer, lume_test::UsbCall::DeviceId, lume_test::UsbFault::Stall);
    // The drain read takes what the device still held; then the exchange.
    usb.bed.queueVendorReply(usb.printer, reply(0x55));
    // Queued second, so the drain read takes 0x55 and the exchange's own read gets 0x21.
    usb.bed.queueVendorReply(usb.printer, reply(0x21));
    EXPECT_EQ(0x21, usb.shell.set_263_12(const_cast<char*>("\x01")));
    const Seen s = seen(usb.bed, usb.printer);
    // The 1460-byte drain read comes first, then the usual 11-byte reply read.
    EXPECT_EQ((std::vector<int> {1460, 11}), s.reads);
    ASSERT_EQ(1u, s.writes.size());
    EXPECT_EQ(frame(263, 12, "\x01"), s.writes[0]);
}

TEST(KShellUsbTest, PrinterNotOnTheBusDoesNotOpen)
{
    ASSERT_TRUE(noScheduler);
    UsbShell usb;
    ASSERT_TRUE(usb.bed.ok()) << usb.bed.lastError();
    // The bed still holds a printer with the usual serial; only the URI asks for one that is
    // absent.
    snprintf(usb.record.deviceUri, sizeof(usb.record.deviceUri), "%s",
             "usb://Lume/KShell?serial=LUKS999999");
    EXPECT_NE(0, usb.shell.open(&usb.record));
    // The failed open still leaves a device object, so the exchange below reaches the device and
    // fails there.
    ASSERT_NE(nullptr, usb.shell.device);
    char value = 0;
    EXPECT_EQ(-1, usb.shell.get_263_0(&value)) << "a device that is not open fails the exchange";
    EXPECT_TRUE(seen(usb.bed, usb.printer).writes.empty());
}
