// The status-file operations of Lumetray: a printer's raw status block as
// its parsed status, and the supported printers stored in the file.
#include "status/lumetray/lumetray.h"

#include "status/query/not_read.h"
#include "status/store/statusmanager.h"

#include <cstring>

namespace {
int file_printer_cb(void* pair, Printer_struct* printer)
{
    return supported_printer_cb(static_cast<dest_cb_user_data*>(pair), printer);
}
}  // namespace

int Lumetray::getStatusFromFile(const char* name, PrinterStatus_struct* status)
{
    if (!status)
        return -1;
    PRINTER_STATUS raw;
    set_block_not_read(&raw);
    StatusManager manager;
    int rc = manager.getStatusFromFile(name, &raw);
    if (rc != 0)
        return rc;
    parsePrinterStatus(&raw, status);
    return 0;
}

int Lumetray::getPrintersFromFile(int (*fn)(void*, Printer_struct*), void* data,
                                  const StopSignal* stop)
{
    dest_cb_user_data pair {fn, data};
    StatusManager manager(stop);
    return manager.getPrintersFromFile(file_printer_cb, &pair);
}
