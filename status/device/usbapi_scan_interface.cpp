// UsbApi: the index of the scanner interface of the device with a serial
// number: the first interface with a still-image or vendor-specific
// setting.
#include "status/device/usbapi.h"

#include "status/log/tqlog.h"

#include <cstring>

namespace {
constexpr uint8_t kStillImageClass = 6;
constexpr uint8_t kVendorClass = 255;

// The first qualifying interface of the device's active configuration, or -1.
int scanner_interface(libusb_device* device)
{
    libusb_config_descriptor* configuration = nullptr;
    if (libusb_get_active_config_descriptor(device, &configuration) != 0 || !configuration)
        return -1;
    int found = -1;
    for (int i = 0; i < configuration->bNumInterfaces && found < 0; ++i) {
        const libusb_interface& entry = configuration->interface[i];
        for (int a = 0; a < entry.num_altsetting; ++a) {
            uint8_t cls = entry.altsetting[a].bInterfaceClass;
            if (cls == kStillImageClass || cls == kVendorClass) {
                found = i;
                break;
            }
        }
    }
    libusb_free_config_descriptor(configuration);
    return found;
}

bool serial_of_device_matches(libusb_device* device, const char* serial)
{
    libusb_device_descriptor descriptor;
    if (libusb_get_device_descriptor(device, &descriptor) != 0)
        return false;
    // Without a serial string the device cannot match; it is not opened.
    if (descriptor.iSerialNumber == 0)
        return false;
    libusb_device_handle* handle = nullptr;
    if (libusb_open(device, &handle) != 0 || !handle)
        return false;
    unsigned char text[32];
    memset(text, 0, sizeof(text));
    if (libusb_get_string_descriptor_ascii(handle, descriptor.iSerialNumber, text,
                                           int(sizeof(text) - 1))
        < 0)
        memset(text, 0, sizeof(text));
    libusb_close(handle);
    return usb_serial_matches(serial, reinterpret_cast<const char*>(text));
}
}  // namespace

int UsbApi::getScanInterface(int, int, const char* serial)
{
    // An empty serial names no device.
    if (!serial || serial[0] == '\0')
        return -1;
    libusb_device** list = nullptr;
    ssize_t count = libusb_get_device_list(nullptr, &list);
    if (count < 1) {
        if (count == 0)
            libusb_free_device_list(list, 1);
        return -1;
    }
    int result = -1;
    for (ssize_t i = 0; i < count && result < 0; ++i) {
        if (!serial_of_device_matches(list[i], serial))
            continue;
        tqlog("Get correct scanner device!");
        tqlog("\n");
        result = scanner_interface(list[i]);
    }
    libusb_free_device_list(list, 1);
    return result;
}
