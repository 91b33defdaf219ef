// UsbApi: the default context, finding the device by serial number or ids,
// and closing it. A device is opened only when its descriptor can match:
// opening wakes a sleeping device, so other devices on the bus are left
// alone.
#include "status/device/usbapi.h"

#include <cstring>

namespace {
constexpr size_t kSerialBufferSize = 1024;

// The device's serial string into `serial` (zero-filled); empty when the
// device has none or it cannot be read.
void read_serial(libusb_device_handle* handle, uint8_t index, unsigned char* serial, size_t size)
{
    memset(serial, 0, size);
    if (index == 0)
        return;
    if (libusb_get_string_descriptor_ascii(handle, index, serial, int(size - 1)) < 0)
        memset(serial, 0, size);
}
}  // namespace

bool usb_serial_matches(const char* wanted, const char* deviceSerial)
{
    if (!wanted || !deviceSerial || wanted[0] == '\0')
        return false;
    if (strcmp(wanted, deviceSerial) == 0)
        return true;
    return strlen(wanted) == 4 && strlen(deviceSerial) >= 10
        && strncmp(deviceSerial + 6, wanted, 4) == 0;
}

int device_match_cb(libusb_device* device, void* data)
{
    auto* record = static_cast<struct_device*>(data);
    if (!record)
        return -1;
    record->device = nullptr;
    if (!device)
        return -1;

    libusb_device_descriptor descriptor;
    if (libusb_get_device_descriptor(device, &descriptor) != 0)
        return -1;
    const bool bySerial = record->serial[0] != '\0';
    // A serial needs a serial string; ids must be equal. Nothing else can
    // match, so nothing else is opened.
    if (bySerial && descriptor.iSerialNumber == 0)
        return -1;
    if (!bySerial && (descriptor.idVendor != record->vid || descriptor.idProduct != record->pid))
        return -1;

    libusb_device_handle* handle = nullptr;
    if (libusb_open(device, &handle) != 0 || !handle)
        return -1;
    bool match = !bySerial;
    if (bySerial) {
        unsigned char serial[kSerialBufferSize];
        read_serial(handle, descriptor.iSerialNumber, serial, sizeof(serial));
        match = usb_serial_matches(record->serial, reinterpret_cast<const char*>(serial));
    }
    if (!match) {
        libusb_close(handle);
        return -1;
    }
    record->device = device;
    record->handle = handle;
    return 0;
}

UsbApi::UsbApi() : interfaceNumber(0), bulkInEndpoint(0), bulkOutEndpoint(0)
{
    memset(&target, 0, sizeof(target));
}

int UsbApi::init()
{
    return libusb_init(nullptr);
}

int UsbApi::exit()
{
    libusb_exit(nullptr);
    return 0;
}

int UsbApi::open(int vid, int pid, const char* serial)
{
    target.vid = vid;
    target.pid = pid;
    if (serial) {
        size_t n = strnlen(serial, sizeof(target.serial) - 1);
        memcpy(target.serial, serial, n);
        memset(target.serial + n, 0, sizeof(target.serial) - n);
    }
    return getDeviceWithSerial(&target);
}

int UsbApi::getDeviceWithSerial(struct_device* record)
{
    return iterateDevices(device_match_cb, record);
}

int UsbApi::iterateDevices(int (*callback)(libusb_device*, void*), void* data)
{
    libusb_device** list = nullptr;
    ssize_t count = libusb_get_device_list(nullptr, &list);
    if (count < 0)
        return int(count);
    int result = -1;
    if (count > 0 && callback) {
        for (ssize_t i = 0; i < count; ++i) {
            result = callback(list[i], data);
            if (result == 0)
                break;
        }
    }
    // A matched device stays referenced through its open handle.
    libusb_free_device_list(list, 1);
    return result;
}

int UsbApi::close()
{
    if (!target.handle)
        return 0;
    if (interfaceNumber >= 0)
        releaseInterface(target.handle, interfaceNumber);
    libusb_close(target.handle);
    target.handle = nullptr;
    return 0;
}

int UsbApi::getDeviceAddress(int* address, int* bus)
{
    if (!target.device)
        return -1;
    if (address)
        *address = libusb_get_device_address(target.device);
    if (bus)
        *bus = libusb_get_bus_number(target.device);
    return 0;
}
