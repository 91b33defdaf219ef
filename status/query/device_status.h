// The raw status block of a device: its device id asked of the device
// object and decoded.
#pragma once

#include "status/device/deviceio.h"
#include "status/records/records.h"

#include <functional>

// The printer's status through the device; a USB printer busy printing
// gives 0 with usb_error_printing in byte 9. -1 for a null argument, else
// the device's error code or the decoder's result.
int getStatusFromDevice(DeviceIO* device, Printer_struct* printer, PRINTER_STATUS* status);

// The same for a device whose URI is already resolved, without the
// busy-printing case.
int getStatusFromDevice(DeviceIO* device, PRINTER_STATUS* status);

// The same through the manager's device for the printer; -1 when the
// manager gives none.
int getStatusFromDevice(DeviceIOManager* manager, Printer_struct* printer, PRINTER_STATUS* status);

// The parsed form of the block a query fills: the block starts as "not
// read" and goes back to it when the query fails. The query's result.
int parse_status_query(PrinterStatus_struct* status,
                       const std::function<int(PRINTER_STATUS* block)>& query);
