// The printer status query over an owned device object.
#include "status/query/printer_query.h"

#include "status/query/device_handle.h"
#include "status/query/device_status.h"
#include "status/query/not_read.h"
#include "status/records/status_codes.h"

bool PrinterQuery::busyPrinting() const
{
    // A busy USB printer is reported as success with usb_error_printing in the status byte. The
    // result must be 0 for that byte to mean "busy" rather than "not read".
    return result == 0 && status.PrinterStatus == usb_error_printing;
}

PrinterQuery query_printer(const Printer_struct& printer, const StopSignal* stop)
{
    PrinterQuery query;
    // The device calls take a non-const record, so a copy is asked and the caller's record stays
    // untouched.
    Printer_struct asked = printer;
    DeviceHandle device = DeviceHandle::forPrinter(&asked, stop);
    if (!device) {
        // With no device object, the status takes the same parsed "not read" form a failed query
        // leaves.
        set_status_not_read(&query.status);
        return query;
    }
    query.deviceType = device->type();
    // The handle closes and deletes the device when the function returns, on every path.
    query.result = parse_status_query(&query.status, [&](PRINTER_STATUS* block) {
        return getStatusFromDevice(device.get(), &asked, block);
    });
    return query;
}
