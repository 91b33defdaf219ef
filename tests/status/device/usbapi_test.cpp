// UsbApi against simulated printers under the real libusb: finding a device
// by serial or ids (and opening nothing that cannot match), the framing of
// the device-id reply, the vendor requests, claiming, bulk transfers and
// the scanner-interface search.
#include "status/device/usbapi.h"
#include "tests/support/private_tmp.h"
#include "tests/support/usb_printer_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

using lume_test::UsbCall;
using lume_test::UsbFault;
using lume_test::UsbPrinterBed;
using lume_test::UsbPrinterSpec;
using lume_test::UsbRequest;

namespace {
// Registered during static initialisation, before any test runs.
const bool privateTmp = lume_test::registerPrivateTmp();

// A printer with the given serial at the given bus address; hasSerial false gives a device without
// a serial string, and the other fields keep their defaults.
UsbPrinterSpec printer_spec(const std::string& serial, int address, bool hasSerial = true)
{
    UsbPrinterSpec spec;
    spec.serial = serial;
    spec.hasSerial = hasSerial;
    spec.address = address;
    return spec;
}

// A library context for the length of a test.
class UsbApiTest : public ::testing::Test {
protected:
    // A fresh bed per test; the test fails at once if the simulated bus could not be set up.
    void SetUp() override { ASSERT_TRUE(bed.ok()) << bed.lastError(); }
    void TearDown() override
    {
        // exit runs only after init, since a test may end before open was ever called.
        if (inited)
            api.exit();
    }
    // init and open; the result of open.
    int open(const char* serial, int vid = -1, int pid = -1)
    {
        if (!inited) {
            EXPECT_EQ(api.init(), 0);
            inited = true;
        }
        return api.open(vid, pid, serial);
    }
    int address()
    {
        // Reads back the opened device's address; the bus is dropped, and -1 stays when nothing is
        // filled in.
        int address = -1, bus = -1;
        api.getDeviceAddress(&address, &bus);
        return address;
    }

    UsbPrinterBed bed;
    UsbApi api;
    bool inited = false;
};

int control_count(const std::vector<UsbRequest>& record, uint8_t requestType)
{
    int n = 0;
    for (const UsbRequest& r : record)
        if (r.kind == UsbRequest::Control && r.requestType == requestType)
            ++n;
    return n;
}
}  // namespace

TEST_F(UsbApiTest, FindsThePrinterBySerialOrIdsAndOpensNothingThatCannotMatch)
{
    // Serial strings: 12 characters (6-9 "WXYZ"), 10 characters (6-9
    // "KLMN"), exactly 4 characters, and none at all (another product).
    const int twelve = bed.add(printer_spec("LU0001WXYZ99", 2));
    const int ten = bed.add(printer_spec("QQ0002KLMN", 3));
    const int four = bed.add(printer_spec("SHRT", 4));
    UsbPrinterSpec bare = printer_spec("", 5, false);
    bare.product = 0x0202;
    const int noSerial = bed.add(bare);
    ASSERT_GE(noSerial, 0) << bed.lastError();

    // address is where the match must be found; opensNoSerialDevice says whether that case may
    // open the device without a serial.
    struct Case {
        const char* serial;
        int vid, pid;
        int address;  // -1: no match
        bool opensNoSerialDevice;
    };
    const Case cases[] = {
        {"LU0001WXYZ99", -1, -1, 2, false},
        {"WXYZ", -1, -1, 2, false},
        {"KLMN", -1, -1, 3, false},
        {"SHRT", -1, -1, 4, false},   // the whole string, though under 10 characters
        {"0001", -1, -1, -1, false},  // characters 2 to 5 name nothing
        {"LU0001WXYZ9", -1, -1, -1, false},
        {"NOPE", -1, -1, -1, false},
        {"", 0x4C55, 0x0202, 5, true},  // no serial: vendor and product
        {"", -1, -1, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        // Requests are cleared per case, so the open counts below belong to this case only.
        bed.clearRequests();
        const int rc = open(c.serial, c.vid, c.pid);
        if (c.address < 0) {
            EXPECT_LT(rc, 0);
        } else {
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(address(), c.address);
            // Closed at once so that the next case opens from scratch.
            api.close();
        }
        // Only a device that can match is opened: a serial never opens the
        // device without a serial string, ids never open the others.
        EXPECT_EQ(bed.count(noSerial, UsbRequest::Open), c.opensNoSerialDevice ? 1 : 0);
        // An empty serial matches by ids alone, so the three devices with serials must never be
        // opened; an empty serial without ids opens nothing at all.
        if (c.serial[0] == '\0') {
            for (int p : {twelve, ten, four})
                EXPECT_EQ(bed.count(p, UsbRequest::Open), 0);
        }
    }
}

TEST_F(UsbApiTest, DeviceIdFramingTrustsOnlyWhatArrivedAndFits)
{
    const int printer = bed.add(printer_spec("LU0001WXYZ99", 2));
    ASSERT_GE(printer, 0) << bed.lastError();
    // 42 characters of text; with the two length bytes the reply is 44 bytes, which is 0x2C.
    const std::string text42 = "MFG:Lume Test;CMD:KHPL;MDL:Test;STS:AAAAAA";
    ASSERT_EQ(text42.size(), 42u);
    const std::string big(1030, 'x');

    struct Case {
        const char* name;
        std::string reply;
        int size;
        int result;
        std::string text;
    };
    // The length is read in either byte order: "\x00\x2C" and "\x2C\x00" both give 44, leaving 42
    // characters after the 2 length bytes. 0xFFFF is cut to the buffer: 1024 - 2 leaves 1022
    // characters, and a 16-byte buffer leaves 14. When neither order fits what arrived, as with
    // "\x80\x05" before 3 bytes or 100 announced with 10 sent, the text is what arrived. A
    // one-byte reply has no length field and gives -1.
    const Case cases[] = {
        {"big-endian", std::string("\x00\x2C", 2) + text42, 1024, 0, text42},
        {"little-endian", std::string("\x2C\x00", 2) + text42, 1024, 0, text42},
        {"0xFFFF both ways", "\xFF\xFF" + big, 1024, 0, std::string(1022, 'x')},
        {"length beyond a small buffer", std::string("\x00\x64", 2) + text42, 16, 0,
         text42.substr(0, 14)},
        {"length byte 0x80 and more", "\x80\x05" + std::string("abc"), 1024, 0, "abc"},
        {"reply shorter than its length", std::string("\x00\x64", 2) + "short text", 1024, 0,
         "short text"},
        {"no length field", "\x01", 1024, -1, ""},
    };
    ASSERT_EQ(open("LU0001WXYZ99"), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bed.setDeviceIdReply(printer, c.reply);
        bed.clearRequests();
        // Garbage after the reply must not end up in the text.
        std::vector<char> buffer(size_t(c.size), 'Q');
        EXPECT_EQ(api.getDeviceId(buffer.data(), c.size), c.result);
        EXPECT_EQ(std::string(buffer.data()), c.text);
        // The first request recorded is the device-id control request, and its length equals the
        // buffer size the caller gave.
        const auto record = bed.requests(printer);
        ASSERT_FALSE(record.empty());
        EXPECT_EQ(record[0].requestType, 0xA1);
        EXPECT_EQ(record[0].request, 0);
        EXPECT_EQ(record[0].value, 1);
        EXPECT_EQ(record[0].index, 0);
        EXPECT_EQ(record[0].length, c.size);
    }
    api.close();
}

TEST_F(UsbApiTest, DeviceIdStallAndTimeOutGiveAnEmptyText)
{
    const int printer = bed.add(printer_spec("LU0001WXYZ99", 2));
    ASSERT_GE(printer, 0) << bed.lastError();
    ASSERT_EQ(open("LU0001WXYZ99"), 0);
    // A stall and a missing reply both give -1 with an empty text; only the missing reply adds a
    // Discard request.
    for (UsbFault fault : {UsbFault::Stall, UsbFault::NoReply}) {
        SCOPED_TRACE(int(fault));
        bed.setFault(printer, UsbCall::DeviceId, fault);
        bed.clearRequests();
        char buffer[1024];
        memset(buffer, 'Q', sizeof(buffer));
        EXPECT_EQ(api.getDeviceId(buffer, sizeof(buffer)), -1);
        EXPECT_EQ(buffer[0], '\0');
        EXPECT_EQ(bed.count(printer, UsbRequest::Discard), fault == UsbFault::NoReply ? 1 : 0);
    }
    api.close();
}

TEST_F(UsbApiTest, VendorWriteSendsTheFrameAndLeavesItAlone)
{
    const int printer = bed.add(printer_spec("LU0001WXYZ99", 2));
    ASSERT_GE(printer, 0) << bed.lastError();
    ASSERT_EQ(open("LU0001WXYZ99"), 0);
    // An 8-byte frame that write must send unchanged as the data of one vendor control request.
    const std::string frame("\x1B\x4B\x53\x01\x02\x03\x04\x05", 8);
    struct Case {
        UsbFault fault;
        int result;
    };
    // A stall counts as taken; a time-out is an error, and the frame must
    // still be whole for the retry.
    const Case cases[]
        = {{UsbFault::None, 8}, {UsbFault::Stall, 8}, {UsbFault::NoReply, LIBUSB_ERROR_TIMEOUT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.fault));
        bed.setFault(printer, UsbCall::VendorOut, c.fault);
        bed.clearRequests();
        // A fresh copy per case, so any change write made to the caller's bytes would show.
        std::string data = frame;
        EXPECT_EQ(api.write(data.data(), int(data.size())), c.result);
        EXPECT_EQ(data, frame);
        const auto record = bed.requests(printer);
        ASSERT_FALSE(record.empty());
        EXPECT_EQ(record[0].kind, UsbRequest::Control);
        EXPECT_EQ(record[0].requestType, 0x41);
        EXPECT_EQ(record[0].request, 0x4D);
        EXPECT_EQ(record[0].value, 0x3C2B);
        EXPECT_EQ(record[0].index, 0);
        EXPECT_EQ(record[0].data, frame);
    }
    // With the fault cleared, the same frame goes out whole and write returns its 8 bytes.
    bed.setFault(printer, UsbCall::VendorOut, UsbFault::None);
    bed.clearRequests();
    std::string retry = frame;
    EXPECT_EQ(api.write(retry.data(), int(retry.size())), 8);
    EXPECT_EQ(bed.requests(printer)[0].data, frame);
    api.close();
}

TEST_F(UsbApiTest, VendorReadReturnsTheReplyOrClearsTheBuffer)
{
    const int printer = bed.add(printer_spec("LU0001WXYZ99", 2));
    ASSERT_GE(printer, 0) << bed.lastError();
    ASSERT_EQ(open("LU0001WXYZ99"), 0);
    // Three queued bytes; read returns how many arrived, through one control request of type 0xC1.
    bed.queueVendorReply(printer, std::string("\x06\x00\x2A", 3));
    char buffer[64];
    memset(buffer, 'Q', sizeof(buffer));
    EXPECT_EQ(api.read(buffer, sizeof(buffer)), 3);
    EXPECT_EQ(std::string(buffer, 3), std::string("\x06\x00\x2A", 3));
    const auto record = bed.requests(printer);
    EXPECT_EQ(control_count(record, 0xC1), 1);

    // A stalled vendor read returns LIBUSB_ERROR_PIPE and empties the buffer's text.
    bed.setFault(printer, UsbCall::VendorIn, UsbFault::Stall);
    memset(buffer, 'Q', sizeof(buffer));
    EXPECT_EQ(api.read(buffer, sizeof(buffer)), LIBUSB_ERROR_PIPE);
    EXPECT_EQ(buffer[0], '\0');
    api.close();
}

TEST_F(UsbApiTest, ClaimDetachesTheKernelDriverAndCloseGivesItBack)
{
    UsbPrinterSpec spec = printer_spec("LU0001WXYZ99", 2);
    // A kernel driver bound to the printer interface, which the claim must take off and close must
    // give back.
    spec.kernelDriver = "usblp";
    const int printer = bed.add(spec);
    ASSERT_GE(printer, 0) << bed.lastError();
    ASSERT_EQ(open("LU0001WXYZ99"), 0);
    // The bound driver refuses the configuration change, which counts as
    // success; the claim then detaches the driver.
    ASSERT_EQ(api.config(0), 0);
    // After the claim the bed shows "usbfs" on interface 0 and one Disconnect request.
    EXPECT_EQ(bed.driver(printer, 0), "usbfs");
    EXPECT_EQ(bed.count(printer, UsbRequest::Disconnect), 1);

    // The claimed interface's bulk endpoints carry the bulk transfers.
    std::string out = "bulk out";
    EXPECT_EQ(api.write_bulk(out.data(), int(out.size())), 8);
    bed.queueBulkReply(printer, "bulk in");
    char in[32] = {};
    EXPECT_EQ(api.read_bulk(in, sizeof(in)), 7);
    EXPECT_STREQ(in, "bulk in");
    // Control requests to interface 0 carry index 0.
    char id[256] = {};
    EXPECT_EQ(api.getDeviceId(id, sizeof(id)), 0);

    api.close();
    EXPECT_EQ(bed.driver(printer, 0), "usblp");
    std::vector<int> endpoints;
    for (const UsbRequest& r : bed.requests(printer))
        if (r.kind == UsbRequest::Bulk)
            endpoints.push_back(r.number);
    // Bulk out used endpoint 0x01 and bulk in 0x82; close released the interface once and
    // reconnected the kernel driver once, giving "usblp" back.
    EXPECT_EQ(endpoints, (std::vector<int> {0x01, 0x82}));
    EXPECT_EQ(bed.count(printer, UsbRequest::Release), 1);
    EXPECT_EQ(bed.count(printer, UsbRequest::Connect), 1);
}

TEST_F(UsbApiTest, ScannerInterfaceClaimUsesItsEndpointsAndIndex)
{
    const int printer = bed.add(printer_spec("LU0001WXYZ99", 2));
    ASSERT_GE(printer, 0) << bed.lastError();
    ASSERT_EQ(open("LU0001WXYZ99"), 0);
    // Interface 1 is the scanner interface of the default spec.
    ASSERT_EQ(api.config(1), 0);
    std::string out = "x";
    EXPECT_EQ(api.write_bulk(out.data(), 1), 1);
    char id[256];
    EXPECT_EQ(api.getDeviceId(id, sizeof(id)), 0);
    api.close();
    bool sawBulk = false, sawIndex = false;
    // Each match overwrites its flag, so the last bulk transfer and the last device-id request
    // decide: endpoint 0x03 and index 0x0100.
    for (const UsbRequest& r : bed.requests(printer)) {
        if (r.kind == UsbRequest::Bulk)
            sawBulk = r.number == 0x03;
        if (r.kind == UsbRequest::Control && r.requestType == 0xA1)
            sawIndex = r.index == 0x0100;
    }
    EXPECT_TRUE(sawBulk);
    EXPECT_TRUE(sawIndex);
}

TEST_F(UsbApiTest, ClaimFailuresAreReturned)
{
    UsbPrinterSpec spec = printer_spec("LU0001WXYZ99", 2);
    spec.scannerClass = -1;  // printer interface only
    const int printer = bed.add(spec);
    ASSERT_GE(printer, 0) << bed.lastError();
    struct Case {
        const char* name;
        int interface;
        int claimErrno;
        int result;
    };
    // A busy claim returns LIBUSB_ERROR_BUSY, interface 1 on a printer-only device returns 1, and
    // -1 returns -1; in each case interface 0 is left without a driver.
    const Case cases[] = {
        {"busy", 0, EBUSY, LIBUSB_ERROR_BUSY},
        {"no such interface", 1, 0, 1},
        {"negative interface", -1, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The claim errno is set before open so that it applies to this case's claim; open is
        // repeated because every case closes.
        bed.setClaimErrno(printer, c.claimErrno);
        ASSERT_EQ(open("LU0001WXYZ99"), 0);
        EXPECT_EQ(api.config(c.interface), c.result);
        EXPECT_EQ(bed.driver(printer, 0), "");
        api.close();
    }
}

TEST_F(UsbApiTest, CloseWithoutClaimStillAsksForTheKernelDriver)
{
    UsbPrinterSpec spec = printer_spec("LU0001WXYZ99", 2);
    spec.kernelDriver = "usblp";
    const int printer = bed.add(spec);
    ASSERT_GE(printer, 0) << bed.lastError();
    ASSERT_EQ(open("LU0001WXYZ99"), 0);
    // Cleared after open, so the record holds only what close sent: one Connect for interface 0,
    // with no claim before it.
    bed.clearRequests();
    EXPECT_EQ(api.close(), 0);
    const auto record = bed.requests(printer);
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(record[0].kind, UsbRequest::Connect);
    EXPECT_EQ(record[0].number, 0);
}

TEST_F(UsbApiTest, ScanInterfaceIsFoundBySerialOnly)
{
    // Device a has a still-image scanner class, b has no scanner interface, c has the default spec
    // and bare has no serial string.
    UsbPrinterSpec stillImage = printer_spec("LU0001WXYZ99", 2);
    stillImage.scannerClass = 6;
    const int a = bed.add(stillImage);
    UsbPrinterSpec printerOnly = printer_spec("QQ0002KLMN", 3);
    printerOnly.scannerClass = -1;
    const int b = bed.add(printerOnly);
    const int c = bed.add(printer_spec("VV0003ABCD", 4));
    const int bare = bed.add(printer_spec("", 5, false));
    ASSERT_GE(bare, 0) << bed.lastError();
    ASSERT_EQ(api.init(), 0);
    inited = true;

    struct Case {
        const char* serial;
        int result;
    };
    // "WXYZ" matches a by characters 6 to 9 and "ABCD" matches c the same way; b has no scan
    // interface and gives -1. An empty serial names no device and sends no request at all.
    const Case cases[] = {
        {"LU0001WXYZ99", 1}, {"WXYZ", 1}, {"QQ0002KLMN", -1}, {"ABCD", 1},
        {"NONE", -1},        {"", -1},  // names no device, not the one without a serial
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.serial);
        bed.clearRequests();
        EXPECT_EQ(api.getScanInterface(0x4C55, 0x0101, k.serial), k.result);
        EXPECT_EQ(bed.count(bare, UsbRequest::Open), 0);
        if (k.serial[0] == '\0') {
            EXPECT_TRUE(bed.requests().empty());
        }
    }
    (void)a;
    (void)b;
    (void)c;
}

TEST_F(UsbApiTest, EmptyBusNullCallbackAndNullDeviceMatchNothing)
{
    ASSERT_EQ(api.init(), 0);
    inited = true;
    // With no device on the bus, open finds nothing and returns -1.
    EXPECT_EQ(api.open(-1, -1, "LU0001WXYZ99"), -1);
    const int printer = bed.add(printer_spec("LU0001WXYZ99", 2));
    ASSERT_GE(printer, 0) << bed.lastError();
    // Restarted after a device was added, so the checks below run with a device present.
    api.exit();
    ASSERT_EQ(api.init(), 0);
    EXPECT_EQ(api.iterateDevices(nullptr, nullptr), -1);
    struct_device record = {};
    // The record's device points at the record itself as a non-null marker; the match with a null
    // first argument returns -1 and resets it to nullptr.
    record.device = reinterpret_cast<libusb_device*>(&record);
    EXPECT_EQ(device_match_cb(nullptr, &record), -1);
    EXPECT_EQ(record.device, nullptr);
    // None of these calls sent any request to the device.
    EXPECT_TRUE(bed.requests().empty());
}
