// Chooses a printer's transport from its device URI and hands out device
// objects: new ones that the caller owns (new_device), or one of the two
// that the manager keeps (getDevice).
#pragma once

#include "status/device/deviceio.h"

#include <QString>

class DeviceManager : public DeviceIOManager {
public:
    // Turns a device URI into a resolved one; 0 on success, -1 at once on
    // a stop. The CUPS resolver by default.
    using Resolver = int (*)(const char* uri, char* resolved, int size, const StopSignal* stop);
    // Makes a device object of a type (1 USB, 2 network); the caller owns it.
    using Factory = DeviceIO* (*)(int type);

    DeviceManager();
    // Closes its device objects before it deletes them, so no USB lock
    // stays held.
    ~DeviceManager() override;

    // 1 (USB) for "usb://", "ippusb://" or a URI that resolves to
    // "ippusb://"; else 2 (network, also when `stop` ends the resolution).
    static int getDeviceType(const char* uri, const StopSignal* stop = nullptr);
    // A new, unopened device object for the printer, owned by the caller;
    // `stop` ends the URI resolution that picks its type.
    static DeviceIO* new_device(Printer_struct* printer, const StopSignal* stop = nullptr);
    static int fill_connection_info(Printer_struct* printer);

    // The manager's own object for the printer, resolved when its URI
    // differs from the last one. `stop` ends the URI resolution and the
    // device's own look-up; a resolution it cut is done again next time.
    DeviceIO* getDevice(Printer_struct* printer, const StopSignal* stop = nullptr) override;

    // Test seams; null restores the default.
    static void setResolver(Resolver resolver);
    static void setFactory(Factory factory);

    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

private:
    DeviceIO* current;
    DeviceIO* usbDevice;
    DeviceIO* netDevice;
    QString lastUri;
};
