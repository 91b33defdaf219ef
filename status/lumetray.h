// Status queries over device objects: decoding of the "STS:" status block
// of a device id, its parsed form, the supported-printer test and the
// static class Lumetray that the status threads call.
#pragma once

#include "status/device/deviceio.h"
#include "status/records.h"

// 23 make-and-model names, each NUL-terminated in a 33-byte entry.
extern const char supported_models[23][33];

int DecodeStatusFromDeviceID(char* deviceId, PRINTER_STATUS* status);
int parsePrinterStatus(PRINTER_STATUS* raw, PrinterStatus_struct* parsed);

int getStatusFromDevice(DeviceIO* device, Printer_struct* printer, PRINTER_STATUS* status);
int getStatusFromDevice(DeviceIO* device, PRINTER_STATUS* status);
int getStatusFromDevice(DeviceIOManager* manager, Printer_struct* printer,
                        PRINTER_STATUS* status);

bool is_supported_printer(const Printer_struct* printer);
int supported_printer_cb(dest_cb_user_data* pair, Printer_struct* printer);

class Lumetray {
public:
    Lumetray() = delete;

    static int getDeviceStatus(DeviceIO* device, Printer_struct* printer,
                               PrinterStatus_struct* status);
    static int getDeviceStatus(DeviceIO* device, PrinterInfo_struct* info);
    static int getDeviceStatus(DeviceIO* device, PrinterStatus_struct* status);
    static int getDeviceStatus(DeviceIOManager* manager, Printer_struct* printer,
                               PrinterStatus_struct* status);

    // The supported CUPS queues, each handed to fn with data.
    static int getPrinters(int (*fn)(void*, Printer_struct*), void* data);

    // From the shared status file: a printer's raw status block, parsed
    // (the record is left as it was on failure), and the supported printers
    // stored there, each handed to fn with data.
    static int getStatusFromFile(const char* name, PrinterStatus_struct* status);
    static int getPrintersFromFile(int (*fn)(void*, Printer_struct*), void* data);
};
