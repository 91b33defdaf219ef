// The supported CUPS queues, handed on one by one.
#include "status/lumetray/lumetray.h"

#include "status/query/printer_list.h"

int Lumetray::getPrinters(int (*fn)(void*, Printer_struct*), void* data)
{
    int rc = 0;
    const PrinterList list = PrinterList::fromCups(PrinterList::ModelLog::Quiet, &rc);
    if (fn) {
        for (Printer_struct printer : list.records())
            fn(data, &printer);
    }
    return rc;
}
