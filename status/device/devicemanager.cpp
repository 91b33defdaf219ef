// Transport choice by device URI, and the device objects of the manager.
#include "status/device/devicemanager.h"

#include "status/cups/cupsquery.h"
#include "status/device/netio.h"
#include "status/device/usbio.h"

#include <atomic>
#include <cstring>

namespace {
DeviceIO* default_factory(int type)
{
    if (type == 1)
        return new UsbIO;
    if (type == 2)
        return new NetIO;
    return nullptr;
}

std::atomic<DeviceManager::Resolver> resolver {cups_resolve_uri};
std::atomic<DeviceManager::Factory> factory {default_factory};

DeviceIO* make_device(int type)
{
    return factory.load()(type);
}
}  // namespace

void DeviceManager::setResolver(Resolver r)
{
    resolver.store(r ? r : cups_resolve_uri);
}

void DeviceManager::setFactory(Factory f)
{
    factory.store(f ? f : default_factory);
}

DeviceManager::DeviceManager()
    : current(nullptr), usbDevice(make_device(1)), netDevice(make_device(2))
{ }

DeviceManager::~DeviceManager()
{
    // An open USB device holds the process-wide USB mutex and the lock
    // file; deleting it without a close would keep both for every later
    // query.
    for (DeviceIO* device : {usbDevice, netDevice}) {
        if (device) {
            device->close();
            delete device;
        }
    }
}

int DeviceManager::getDeviceType(const char* uri, const StopSignal* stop)
{
    if (!uri)
        return 2;
    if (strncmp(uri, "usb://", 6) == 0 || strncmp(uri, "ippusb://", 9) == 0)
        return 1;
    char resolved[1024];
    memset(resolved, 0, sizeof(resolved));
    if (resolver.load()(uri, resolved, sizeof(resolved), stop) != 0)
        return 2;
    resolved[sizeof(resolved) - 1] = '\0';
    return strncmp(resolved, "ippusb://", 9) == 0 ? 1 : 2;
}

DeviceIO* DeviceManager::new_device(Printer_struct* printer, const StopSignal* stop)
{
    if (!printer)
        return nullptr;
    const int type = getDeviceType(printer->deviceUri, stop);
    if (type != 1 && type != 2)
        return nullptr;
    return make_device(type);
}

int DeviceManager::fill_connection_info(Printer_struct* printer)
{
    DeviceIO* device = new_device(printer);
    if (!device)
        return 0;
    device->resolvePrinterUrl(printer);
    printer->isConnected = device->isPrinterConnected(printer);
    const char* to = device->getPrinterConnectTo(printer);
    memset(printer->connectTo, 0, sizeof(printer->connectTo));
    strncpy(printer->connectTo, to ? to : "", sizeof(printer->connectTo) - 1);
    device->close();
    delete device;
    return 0;
}

DeviceIO* DeviceManager::getDevice(Printer_struct* printer, const StopSignal* stop)
{
    if (!printer)
        return nullptr;
    current = getDeviceType(printer->deviceUri, stop) == 1 ? usbDevice : netDevice;
    if (current)
        current->setStopSignal(stop);
    // The record's URI field may lack its terminator.
    const QString uri = QString::fromLatin1(
        printer->deviceUri, int(strnlen(printer->deviceUri, sizeof(printer->deviceUri))));
    if (uri != lastUri) {
        lastUri = uri;
        if (current)
            current->resolvePrinterUrl(printer);
    }
    // A stop may have cut the type's resolution or the device's: neither
    // stands for this URI.
    if (stop && stop->requested())
        lastUri.clear();
    return current;
}
