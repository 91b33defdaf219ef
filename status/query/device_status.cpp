// Device queries: ask a device object for its device id and decode the
// status block it carries.
#include "status/query/device_status.h"

#include "status/log/tqlog.h"
#include "status/records/status_codes.h"
#include "status/decode/status_decoder.h"
#include "status/query/not_read.h"

#include <cstring>

namespace {
// One byte is kept for the terminator, so at most 1023 characters of the id are decoded.
constexpr int kDeviceIdSize = 1024;
}  // namespace

int getStatusFromDevice(DeviceIO* device, Printer_struct* printer, PRINTER_STATUS* status)
{
    if (!device || !printer || !status)
        return -1;
    char deviceId[kDeviceIdSize];
    // Zeroing the buffer means a shorter answer is always terminated.
    memset(deviceId, 0, sizeof(deviceId));
    int rc = device->queryPrinterDeviceId(printer, deviceId, kDeviceIdSize);
    // A device that fills the whole buffer leaves no terminator.
    deviceId[kDeviceIdSize - 1] = '\0';
    if (rc == 0)
        return DecodeStatusFromDeviceID(deviceId, status);
    if (rc == usb_error_printing) {
        // Only byte 9 is set. The rest of the block keeps what the caller put there: from
        // parse_status_query that is all 0xFF, so the parsed levels read as not read.
        status->PrinterStatus = static_cast<uint8_t>(usb_error_printing);
        tqlog("can not get device status, because usb errror!");
        tqlog("\n");
        return 0;
    }
    tqlog("can not get device status");
    tqlog("\n");
    // The device's error code is returned unchanged, and no decoding is done.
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
    if (rc != 0)
        return rc;
    return DecodeStatusFromDeviceID(deviceId, status);
}

int getStatusFromDevice(DeviceIOManager* manager, Printer_struct* printer, PRINTER_STATUS* status)
{
    if (!manager || !printer || !status)
        return -1;
    DeviceIO* device = manager->getDevice(printer);
    if (!device)
        return -1;
    return getStatusFromDevice(device, printer, status);
}

int parse_status_query(PrinterStatus_struct* status,
                       const std::function<int(PRINTER_STATUS* block)>& query)
{
    PRINTER_STATUS block;
    // The block starts as "not read". If a query returns 0 without writing every byte, the
    // unwritten fields then read as not read.
    set_block_not_read(&block);
    const int rc = query(&block);
    // A failed query may have written part of the block. Resetting it makes every failure parse to
    // the same "not read" status.
    if (rc != 0)
        set_block_not_read(&block);
    // The status is always parsed, whatever the result, so the caller's record is never left as it
    // was.
    parsePrinterStatus(&block, status);
    return rc;
}
