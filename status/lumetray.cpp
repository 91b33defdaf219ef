// Device queries: ask a device object for its device id, decode the status
// block, and give the parsed status with a fixed "not read" result when
// anything fails.
#include "status/lumetray.h"

#include "status/log/tqlog.h"
#include "status/status_codes.h"

#include <cstring>

namespace {
// Each query reads a device id into a 1024-byte buffer and hands it to DecodeStatusFromDeviceID.
// The Lumetray wrappers then turn the raw PRINTER_STATUS into a PrinterStatus_struct with
// parsePrinterStatus. The raw block is filled with 0xFF bytes before the query and again after any
// non-zero result, so bytes from a partly decoded block are never parsed.
constexpr int kDeviceIdSize = 1024;

void fill_not_read(PRINTER_STATUS* status) { memset(status, 0xFF, sizeof(*status)); }
}  // namespace

int getStatusFromDevice(DeviceIO* device, Printer_struct* printer, PRINTER_STATUS* status)
{
    if (!device || !printer || !status)
        return -1;
    char deviceId[kDeviceIdSize];
    memset(deviceId, 0, sizeof(deviceId));
    // queryPrinterDeviceId takes the printer record, unlike queryDeviceId below; its error codes
    // come back unchanged except usb_error_printing.
    int rc = device->queryPrinterDeviceId(printer, deviceId, kDeviceIdSize);
    // A device that fills the whole buffer leaves no terminator.
    deviceId[kDeviceIdSize - 1] = '\0';
    if (rc == 0)
        return DecodeStatusFromDeviceID(deviceId, status);
    // A queue busy printing counts as success: only PrinterStatus is set, and in the Lumetray
    // wrappers every other byte keeps its 0xFF fill.
    if (rc == usb_error_printing) {
        status->PrinterStatus = static_cast<uint8_t>(usb_error_printing);
        tqlog("can not get device status, because usb errror!");
        tqlog("\n");
        return 0;
    }
    tqlog("can not get device status");
    tqlog("\n");
    return rc;
}

int getStatusFromDevice(DeviceIO* device, PRINTER_STATUS* status)
{
    if (!device || !status)
        return -1;
    char deviceId[kDeviceIdSize];
    memset(deviceId, 0, sizeof(deviceId));
    int rc = device->queryDeviceId(deviceId, kDeviceIdSize);
    deviceId[kDeviceIdSize - 1] = '\0';
    // This overload has no printing case: usb_error_printing is returned like any other error.
    if (rc != 0)
        return rc;
    return DecodeStatusFromDeviceID(deviceId, status);
}

int getStatusFromDevice(DeviceIOManager* manager, Printer_struct* printer,
                        PRINTER_STATUS* status)
{
    if (!manager || !printer || !status)
        return -1;
    // A printer the manager has no device for gives -1.
    DeviceIO* device = manager->getDevice(printer);
    if (!device)
        return -1;
    return getStatusFromDevice(device, printer, status);
}

int Lumetray::getDeviceStatus(DeviceIO* device, Printer_struct* printer,
                              PrinterStatus_struct* status)
{
    if (!device || !printer || !status)
        return -1;
    PRINTER_STATUS raw;
    fill_not_read(&raw);
    int rc = getStatusFromDevice(device, printer, &raw);
    if (rc != 0)
        fill_not_read(&raw);
    parsePrinterStatus(&raw, status);
    // The caller still gets rc, while status shows the not-read state.
    return rc;
}

int Lumetray::getDeviceStatus(DeviceIO* device, PrinterInfo_struct* info)
{
    if (!info)
        return -1;
    return getDeviceStatus(device, &info->printer, &info->status);
}

int Lumetray::getDeviceStatus(DeviceIO* device, PrinterStatus_struct* status)
{
    if (!device || !status)
        return -1;
    PRINTER_STATUS raw;
    fill_not_read(&raw);
    if (getStatusFromDevice(device, &raw) != 0)
        fill_not_read(&raw);
    parsePrinterStatus(&raw, status);
    return 0;  // a failure shows only in the parsed status
}

int Lumetray::getDeviceStatus(DeviceIOManager* manager, Printer_struct* printer,
                              PrinterStatus_struct* status)
{
    if (!manager || !printer || !status)
        return -1;
    PRINTER_STATUS raw;
    fill_not_read(&raw);
    // Same as the device form, but the device comes from the manager, so a missing device also
    // yields the not-read status and -1.
    int rc = getStatusFromDevice(manager, printer, &raw);
    if (rc != 0)
        fill_not_read(&raw);
    parsePrinterStatus(&raw, status);
    return rc;
}
