// UsbApi: the vendor control requests, the printer-class GET_DEVICE_ID
// request with its length framing, and the bulk transfers.
#include "status/device/usbapi.h"

#include "status/log/tqlog.h"

#include <cerrno>
#include <cstring>

namespace {
// Each UsbApi transfer here goes to the already opened target.handle and is refused with
// LIBUSB_ERROR_INVALID_PARAM (or -1 for getDeviceId) when the handle or buffer is missing. Control
// requests address the interface through controlIndex and wait at most one second. Bulk writes
// wait five seconds and bulk reads thirty. Success returns a byte count; failure returns the
// negative libusb code after a log line.
constexpr unsigned kControlTimeoutMs = 1000;
constexpr unsigned kBulkWriteTimeoutMs = 5000;
constexpr unsigned kBulkReadTimeoutMs = 30000;

constexpr uint8_t kVendorOut = 0x41;  // vendor, host to device, interface
constexpr uint8_t kVendorIn = 0xC1;   // vendor, device to host, interface
constexpr uint8_t kClassIn = 0xA1;    // class, device to host, interface
constexpr uint8_t kVendorWrite = 0x4D;
constexpr uint16_t kVendorWriteValue = 0x3C2B;
constexpr uint8_t kGetDeviceId = 0;
}  // namespace

// The wIndex of every control request here: interface 1 sits in the high byte as 0x0100, and any
// other interface number sends 0.
int UsbApi::controlIndex() const
{
    return interfaceNumber == 1 ? 0x0100 : 0;
}

int UsbApi::write(char* data, int length)
{
    if (!target.handle || !data || length < 0)
        return LIBUSB_ERROR_INVALID_PARAM;
    // The outgoing data stays as the caller gave it, so a retry sends the
    // same frame.
    int rc = libusb_control_transfer(
        target.handle, kVendorOut, kVendorWrite, kVendorWriteValue, uint16_t(controlIndex()),
        reinterpret_cast<unsigned char*>(data), uint16_t(length & 0xFFFF), kControlTimeoutMs);
    // The length is cut to 16 bits for the setup packet, so 70000 asks for 4464 bytes; a
    // non-negative rc is the count libusb moved.
    if (rc >= 0)
        return rc;
    // A stall (LIBUSB_ERROR_PIPE) is reported as if all length bytes had been sent, so callers see
    // success.
    if (rc == LIBUSB_ERROR_PIPE)
        return length;
    tqlog("libusb: control write error:%d", rc);
    tqlog("\n");
    return rc;
}

int UsbApi::read(char* buffer, int length)
{
    if (!target.handle || !buffer || length < 0)
        return LIBUSB_ERROR_INVALID_PARAM;
    int rc = libusb_control_transfer(target.handle, kVendorIn, 0, 0, uint16_t(controlIndex()),
                                     reinterpret_cast<unsigned char*>(buffer),
                                     uint16_t(length & 0xFFFF), kControlTimeoutMs);
    if (rc >= 0)
        return rc;
    tqlog("libusb: control read error:%d", rc);
    tqlog("\n");
    // A failed read leaves an empty string in the buffer for callers that print it; a zero-length
    // buffer is not touched.
    if (length > 0)
        buffer[0] = '\0';
    return rc;
}

int UsbApi::getDeviceId(char* buffer, int length)
{
    if (!target.handle || !buffer || length < 2)
        return -1;
    auto* bytes = reinterpret_cast<unsigned char*>(buffer);
    int rc = libusb_control_transfer(target.handle, kClassIn, kGetDeviceId, 1,
                                     uint16_t(controlIndex()), bytes, uint16_t(length & 0xFFFF),
                                     kControlTimeoutMs);
    if (rc < 0) {
        tqlog("libusb: get device id error:%d", rc);
        tqlog("\n");
        buffer[0] = '\0';
        return -1;
    }
    // The raw reply and rc, the count of bytes received, go to usb_frame_device_id, whose result
    // is returned as is.
    return usb_frame_device_id(bytes, length, rc);
}

int UsbApi::write_bulk(char* data, int length)
{
    if (!target.handle || !data || length < 0)
        return LIBUSB_ERROR_INVALID_PARAM;
    int sent = 0;
    int rc = libusb_bulk_transfer(target.handle, uint8_t(bulkOutEndpoint),
                                  reinterpret_cast<unsigned char*>(data), length, &sent,
                                  kBulkWriteTimeoutMs);
    // libusb reports success as 0 and the moved count through sent, which may be less than length.
    if (rc == 0)
        return sent;
    tqlog("libusb bulk write error:%d %s", rc, strerror(errno));
    tqlog("\n");
    return rc;
}

int UsbApi::read_bulk(char* buffer, int length)
{
    if (!target.handle || !buffer || length < 0)
        return LIBUSB_ERROR_INVALID_PARAM;
    int received = 0;
    int rc = libusb_bulk_transfer(target.handle, uint8_t(bulkInEndpoint),
                                  reinterpret_cast<unsigned char*>(buffer), length, &received,
                                  kBulkReadTimeoutMs);
    if (rc == 0)
        return received;
    tqlog("libusb bulk read error:%d", rc);
    tqlog("\n");
    return rc;
}
