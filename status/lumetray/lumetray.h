// The static class of status queries and supported-printer enumerations
// that the status threads call. Its operations are built on the device
// query, the decoder and the supported-printer test, whose headers come
// with it.
#pragma once

#include "status/device/deviceio.h"
#include "status/query/device_status.h"
#include "status/records/records.h"
#include "status/decode/status_decoder.h"
#include "status/query/supported_models.h"

class StopSignal;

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
    // stored there, each handed to fn with data; a thread that reads gives
    // its stop signal, which ends the wait for the file's lock.
    static int getStatusFromFile(const char* name, PrinterStatus_struct* status);
    static int getPrintersFromFile(int (*fn)(void*, Printer_struct*), void* data,
                                   const StopSignal* stop = nullptr);
};
