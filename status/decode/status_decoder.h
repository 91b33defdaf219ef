// Decoding of the Base64 "STS:" field of a device id into the raw status
// block, and its conversion into the parsed form.
#pragma once

#include "status/records/records.h"

// Decodes the "STS:" field of the device id into the record; 0 when the
// field was found, -1 when an argument is null or the field is missing.
int DecodeStatusFromDeviceID(char* deviceId, PRINTER_STATUS* status);

// Fills every field of the parsed record from the raw record; 0, or -1
// for a null argument.
int parsePrinterStatus(PRINTER_STATUS* raw, PrinterStatus_struct* parsed);
