// The request of one device's group: one query of the device, one save
// for each queue of the group.
#include "status/statusfile/statussaver.h"

#include "status/log/tqlog.h"
#include "status/query/printer_query.h"
#include "status/store/statusmanager.h"

StatusObject::StatusObject(std::atomic<bool>* b, const StopSignal* s) : busy(b), stop(s) { }

void StatusObject::update_status(QList<Printer_struct> printerlist)
{
    struct Done {
        std::atomic<bool>* busy;
        ~Done() { busy->store(false); }
    } done {busy};
    if (printerlist.isEmpty())
        return;
    const PrinterQuery query = query_printer(printerlist.first(), stop);
    if (stop->requested())
        return;  // cut short: nothing true to save
    if (query.busyPrinting()) {
        tqlog("device %s is printing ,update status via filter", printerlist.first().deviceUri);
        tqlog("\n");
        return;
    }
    for (const Printer_struct& p : printerlist) {
        if (stop->requested())
            return;  // the thread is being stopped: no more saves
        tqlog("update %s result:%d ,status:%d", p.name, query.result, query.status.PrinterStatus);
        tqlog("\n");
        PrinterInfo_struct info = info_to_save(p, query);
        StatusManager(stop).savePrinterInfoToFile(p.name, &info);
    }
}
