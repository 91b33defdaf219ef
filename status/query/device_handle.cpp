// The owned device object.
#include "status/query/device_handle.h"

#include "status/device/devicemanager.h"

#include <utility>

DeviceHandle::DeviceHandle(DeviceIO* device, const StopSignal* stop) : device_(device)
{
    // A null device gets no stop signal, and the handle then tests false.
    if (device_)
        device_->setStopSignal(stop);
}

DeviceHandle DeviceHandle::forPrinter(Printer_struct* printer, const StopSignal* stop)
{
    return DeviceHandle(DeviceManager::new_device(printer, stop), stop);
}

DeviceHandle::DeviceHandle(DeviceHandle&& other) noexcept : device_(other.device_)
{
    other.device_ = nullptr;
}

DeviceHandle& DeviceHandle::operator=(DeviceHandle&& other) noexcept
{
    if (this != &other) {
        // The held device is closed and deleted before the other's is taken. The other is left
        // null, so its destructor does nothing. The self-check keeps a handle from deleting its
        // own device.
        reset();
        device_ = std::exchange(other.device_, nullptr);
    }
    return *this;
}

void DeviceHandle::reset()
{
    if (!device_)
        return;
    // close() runs before delete, so the device is released even though the object goes away.
    device_->close();
    delete device_;
    device_ = nullptr;
}
