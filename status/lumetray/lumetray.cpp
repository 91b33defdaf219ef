// Status queries of Lumetray: the parsed status of a device, with the fixed
// "not read" result when the query fails.
#include "status/lumetray/lumetray.h"

#include "status/query/device_status.h"

int Lumetray::getDeviceStatus(DeviceIO* device, Printer_struct* printer,
                              PrinterStatus_struct* status)
{
    if (!device || !printer || !status)
        return -1;
    return parse_status_query(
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
    parse_status_query(status,
                       [&](PRINTER_STATUS* raw) { return getStatusFromDevice(device, raw); });
    return 0;  // a failure shows only in the parsed status
}

int Lumetray::getDeviceStatus(DeviceIOManager* manager, Printer_struct* printer,
                              PrinterStatus_struct* status)
{
    if (!manager || !printer || !status)
        return -1;
    return parse_status_query(
        status, [&](PRINTER_STATUS* raw) { return getStatusFromDevice(manager, printer, raw); });
}
