// The status service's only user of libusb-1.0: finds one USB printer by
// its serial number (or by vendor and product id), opens it, claims an
// interface on request, and performs the vendor and printer-class control
// requests and bulk transfers on it. Every use lies between init and exit
// of the library's default context and is not thread-safe: the owner keeps
// it under the process-wide USB mutex.
#pragma once

#include "status/device/usb_device_id_frame.h"

#include <libusb.h>

struct struct_device {
    int32_t vid;  // matched when serial is empty
    int32_t pid;
    char serial[256];  // full serial, or its characters 6 to 9; empty: match by ids
    libusb_device* device;
    libusb_device_handle* handle;
};

// The match callback of getDeviceWithSerial; `record` is a struct_device.
int device_match_cb(libusb_device* device, void* record);

// True when a device's serial string names the wanted serial: equal, or the
// wanted one has 4 characters and they are characters 6 to 9 of the string.
bool usb_serial_matches(const char* wanted, const char* deviceSerial);

// The text of a libusb error code.
const char* usb_error_text(int code);

int claimInterface(libusb_device_handle* handle, int interface);
int releaseInterface(libusb_device_handle* handle, int interface);

class UsbApi {
public:
    UsbApi();

    int init();
    int exit();
    // 0 when a matching device was found and opened. A null serial keeps
    // the stored one.
    int open(int vid, int pid, const char* serial);
    int getDeviceWithSerial(struct_device* record);
    int iterateDevices(int (*callback)(libusb_device*, void*), void* data);
    int config(int interface);
    int config(libusb_device* device, libusb_device_handle* handle, int interface);
    int close();
    int write(char* data, int length);
    int read(char* buffer, int length);
    int getDeviceId(char* buffer, int length);
    int write_bulk(char* data, int length);
    int read_bulk(char* buffer, int length);
    int getDeviceAddress(int* address, int* bus);
    int getScanInterface(int vid, int pid, const char* serial);

    UsbApi(const UsbApi&) = delete;
    UsbApi& operator=(const UsbApi&) = delete;

private:
    int controlIndex() const;

    int32_t interfaceNumber;
    int32_t bulkInEndpoint;
    int32_t bulkOutEndpoint;
    struct_device target;
};
