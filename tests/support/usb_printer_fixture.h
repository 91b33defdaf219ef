// Simulated USB printers for tests, under the real libusb: a umockdev
// testbed holds one sysfs device per printer (attributes and a descriptors
// blob with a printer-class interface 0 and a scanner interface 1, both with
// bulk IN and OUT endpoints), and an ioctl handler on each device node plays
// the device: capabilities, claim and release, set configuration, driver
// query, disconnect and connect, and control and bulk URBs (string
// descriptors, GET_DEVICE_ID, the vendor requests). Faults can be injected
// per printer, and every request is recorded so tests can assert what was
// and was not sent.
//
// The test program must run under umockdev-wrapper (lume_test's UMOCKDEV
// option). One bed per test is the usual use:
//
//   lume_test::UsbPrinterBed bed;
//   ASSERT_TRUE(bed.ok()) << bed.lastError();
//   lume_test::UsbPrinterSpec spec;
//   spec.serial = "LU12ABCD7777";
//   int printer = bed.add(spec);
//   ... libusb finds it at bus 1, address 2 ...
//   EXPECT_EQ(bed.count(printer, lume_test::UsbRequest::Open), 1);
//
// The handler runs on umockdev's worker thread; every method here is safe to
// call from any thread while it runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lume_test {

struct UsbPrinterSpec {
    uint16_t vendor = 0x4C55;
    uint16_t product = 0x0101;
    bool hasSerial = true;  // false: the device has no serial-number string
    std::string serial = "LU01000001";
    // IEEE 1284 device id text; empty gives usb_device_id_text() of a ready
    // status block.
    std::string deviceId;
    int bus = 1;
    int address = 2;
    // Interface class of the scanner interface 1 (6 still image, 255 vendor);
    // -1: the device has only the printer interface.
    int scannerClass = 255;
    // Kernel driver bound to interface 0 when the device appears; "" none.
    std::string kernelDriver;
};

// One request as the device saw it.
struct UsbRequest {
    enum Kind {
        Open,              // capability query: libusb asks it once on every open
        SetConfiguration,  // number: configuration value
        GetDriver,         // number: interface
        Disconnect,        // kernel driver detach; number: interface
        Connect,           // kernel driver attach; number: interface
        Claim,             // number: interface
        Release,           // number: interface
        Control,           // a control URB submitted; setup fields below
        Bulk,              // a bulk URB submitted; number: endpoint
        Reap,              // a URB handed back completed (setup fields of a control URB)
        Discard,           // a URB cancelled by the host (time-out)
        Other,
    };
    int printer = -1;
    Kind kind = Other;
    int number = 0;
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;
    std::string data;  // OUT data of a control or bulk URB
    int result = 0;    // 0, or the negative errno (ioctl) or URB status
};

// Which request a fault applies to.
enum class UsbCall { DeviceId, VendorIn, VendorOut, String, BulkIn, BulkOut };
enum class UsbFault {
    None,
    Stall,    // the URB completes with a stall (EPIPE)
    NoReply,  // the URB never completes; the host times out and discards it
    Short,    // an OUT URB takes only half its data (VendorOut, BulkOut only)
};

// "MFG:...;CMD:...;MDL:...;STS:<Base64 of the 108-byte block>".
std::string usb_device_id_text(const std::string& statusBlock108);
// A ready status block: status code 0, toner and drum levels given.
std::string usb_status_block(int statusCode, int tonerK = 80, int drum = 90);
// A GET_DEVICE_ID reply: two length bytes (counting themselves) and text.
std::string usb_device_id_frame(const std::string& text, bool bigEndian = true);

class UsbPrinterBed {
public:
    UsbPrinterBed();
    ~UsbPrinterBed();

    UsbPrinterBed(const UsbPrinterBed&) = delete;
    UsbPrinterBed& operator=(const UsbPrinterBed&) = delete;

    bool ok() const;
    std::string lastError() const;

    // Adds a printer; its index, or -1 with lastError().
    int add(const UsbPrinterSpec& spec);
    // Unplugs the printer.
    void remove(int printer);

    void setFault(int printer, UsbCall call, UsbFault fault);
    // The raw GET_DEVICE_ID reply (length field included); replaces the
    // frame of the printer's device id text.
    void setDeviceIdReply(int printer, const std::string& raw);
    // Claims of the printer's interfaces fail with this errno (0: succeed).
    void setClaimErrno(int printer, int error);
    // Every URB completes only after this delay.
    void setReplyDelayMs(int printer, int ms);
    // Replies of the vendor IN request and of bulk IN, in order; a vendor IN
    // request with none queued gets an empty reply, a bulk IN none at all.
    void queueVendorReply(int printer, const std::string& bytes);
    void queueBulkReply(int printer, const std::string& bytes);
    // Queues a stall among the vendor IN replies: that one request stalls.
    void queueVendorStall(int printer);

    std::vector<UsbRequest> requests() const;
    std::vector<UsbRequest> requests(int printer) const;
    int count(int printer, UsbRequest::Kind kind) const;
    void clearRequests();

    // The driver bound to an interface ("usbfs" while claimed), "" none.
    std::string driver(int printer, int interface) const;
    int configuration(int printer) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace lume_test
