// Base forms of DeviceIO: each resolves the printer's URI first, always
// through the virtual resolvePrinterUrl so a subclass's form is used.
#include "status/device/deviceio.h"

#include <cstring>

DeviceIO::DeviceIO()
{
    url[0] = '\0';
}

DeviceIO::~DeviceIO() = default;

int DeviceIO::resolveUrl(const char* uri)
{
    if (!uri)
        return -1;
    // The URI comes from a 256-byte record field; never copy past ours.
    size_t n = strnlen(uri, sizeof(url) - 1);
    memcpy(url, uri, n);
    url[n] = '\0';
    return 0;
}

int DeviceIO::resolvePrinterUrl(Printer_struct* printer)
{
    if (!printer)
        return -1;
    return resolveUrl(printer->deviceUri);
}

int DeviceIO::openPrinter(Printer_struct* printer, int arg)
{
    int rc = resolvePrinterUrl(printer);
    if (rc != 0)
        return rc;
    return open(arg);
}

bool DeviceIO::isPrinterConnected(Printer_struct* printer)
{
    if (resolvePrinterUrl(printer) != 0)
        return false;
    return isConnected();
}

const char* DeviceIO::getPrinterConnectTo(Printer_struct* printer)
{
    if (resolvePrinterUrl(printer) != 0)
        return "";
    return getConnectTo();
}

int DeviceIO::queryPrinterDeviceId(Printer_struct* printer, char* buffer, int length)
{
    if (resolvePrinterUrl(printer) != 0)
        return -1;
    return queryDeviceId(buffer, length);
}

bool DeviceIO::isSameDevice(Printer_struct* printer)
{
    return printer && strcmp(printer->deviceUri, url) == 0;
}

DeviceIOManager::~DeviceIOManager() = default;
