// A device object owned for one stretch of work: its waits end on the
// owner's stop request, and it is closed (freeing any USB lock) and deleted
// whichever way the work ends.
#pragma once

#include "status/device/deviceio.h"

class DeviceHandle {
public:
    DeviceHandle() = default;
    // Takes the device (null for none) and hands it the stop request.
    DeviceHandle(DeviceIO* device, const StopSignal* stop);
    // A new device object for the printer, as the device manager chooses it.
    static DeviceHandle forPrinter(Printer_struct* printer, const StopSignal* stop);
    ~DeviceHandle() { reset(); }

    DeviceHandle(DeviceHandle&& other) noexcept;
    DeviceHandle& operator=(DeviceHandle&& other) noexcept;
    DeviceHandle(const DeviceHandle&) = delete;
    DeviceHandle& operator=(const DeviceHandle&) = delete;

    DeviceIO* get() const { return device_; }
    DeviceIO* operator->() const { return device_; }
    explicit operator bool() const { return device_ != nullptr; }
    // Closes and deletes the device now.
    void reset();

private:
    DeviceIO* device_ = nullptr;
};
