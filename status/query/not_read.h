// The "not read" values, one for each meaning:
// - the raw block of a device that was not read (all bytes 0xFF);
// - its parsed form, what a failed query leaves (status 255, levels -1);
// - a parsed status nobody has asked for yet (every field -1);
// - the summary fields of a printer record that was not read (-1).
#pragma once

#include "status/records/records.h"

void set_block_not_read(PRINTER_STATUS* block);
void set_status_not_read(PrinterStatus_struct* status);
void set_status_unknown(PrinterStatus_struct* status);
void set_summary_not_read(Printer_struct* printer);
