// The supported CUPS queues, through the supported-printer filter.
#include "status/lumetray/lumetray.h"

#include "status/cups/cupsquery.h"
#include "status/query/supported_models.h"

namespace {
int cups_printer_cb(void* pair, Printer_struct* printer)
{
    return supported_printer_cb(static_cast<dest_cb_user_data*>(pair), printer);
}
}  // namespace

int Lumetray::getPrinters(int (*fn)(void*, Printer_struct*), void* data)
{
    dest_cb_user_data pair {fn, data};
    return cups_get_printers(cups_printer_cb, &pair);
}
