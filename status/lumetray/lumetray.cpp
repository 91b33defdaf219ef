// Status queries of Lumetray: the parsed status of a device, with the fixed
// "not read" result when the query fails.
#include "status/lumetray/lumetray.h"

#include "status/query/device_status.h"
#include "status/decode/status_decoder.h"

#include <cstring>

namespace {
void fill_not_read(PRINTER_STATUS* status)
{
    memset(status, 0xFF, sizeof(*status));
}

// The one body of every query: the raw record starts as "not read", goes
// back to it when the query fails, and is parsed into the caller's record.
template <typename Query> int parsed_status(PrinterStatus_struct* status, Query query)
{
    PRINTER_STATUS raw;
    fill_not_read(&raw);
    const int rc = query(&raw);
    if (rc != 0)
        fill_not_read(&raw);
    parsePrinterStatus(&raw, status);
    return rc;
}
}  // namespace

int Lumetray::getDeviceStatus(DeviceIO* device, Printer_struct* printer,
                              PrinterStatus_struct* status)
{
    if (!device || !printer || !status)
        return -1;
    return parsed_status(
        status, [&](PRINTER_STATUS* raw) { return getStatusFromDevice(device, printer, raw); });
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
    parsed_status(status, [&](PRINTER_STATUS* raw) { return getStatusFromDevice(device, raw); });
    return 0;  // a failure shows only in the parsed status
}

int Lumetray::getDeviceStatus(DeviceIOManager* manager, Printer_struct* printer,
                              PrinterStatus_struct* status)
{
    if (!manager || !printer || !status)
        return -1;
    return parsed_status(
        status, [&](PRINTER_STATUS* raw) { return getStatusFromDevice(manager, printer, raw); });
}
