// The "not read" values.
#include "status/query/not_read.h"

#include "status/decode/status_decoder.h"

#include <cstring>

void set_block_not_read(PRINTER_STATUS* block)
{
    // Every byte is 0xFF, so a one-byte field reads 255.
    memset(block, 0xFF, sizeof(*block));
}

void set_status_not_read(PrinterStatus_struct* status)
{
    // Parsing the all-0xFF block yields exactly what a failed parse_status_query leaves.
    PRINTER_STATUS block;
    set_block_not_read(&block);
    parsePrinterStatus(&block, status);
}

void set_status_unknown(PrinterStatus_struct* status)
{
    int32_t* field = &status->PrinterStatus;
    // The struct is treated as consecutive int32_t fields starting at PrinterStatus. This holds
    // only while every field is an int32_t.
    for (size_t i = 0; i < sizeof(*status) / sizeof(int32_t); ++i)
        field[i] = -1;
}

void set_summary_not_read(Printer_struct* printer)
{
    printer->status = -1;
    printer->tonerLevel = -1;
    printer->drumLevel = -1;
}
