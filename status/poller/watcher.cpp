// The status poller's scan.
#include "status/poller/watcher.h"

#include "status/query/not_read.h"
#include "status/query/printer_query.h"

#include <QMutexLocker>

// scanTicks is copied here, so a later setTiming does not change this watcher.
Watcher::Watcher(QObject* parent) : StatusReader(parent), scanTicks(defaultScanTicks())
{
    QList<PrinterInfo_struct> initial;
    // Before the first scan, each printer is published with its summary at -1 and every status
    // field at -1. Readers see the list at once, marked unread.
    for (const Printer_struct& printer : printers) {
        PrinterInfo_struct info;
        info.printer = printer;
        set_summary_not_read(&info.printer);
        set_status_unknown(&info.status);
        initial.append(info);
    }
    // The list is built outside the lock and only swapped in under it.
    QMutexLocker lock(&mutex);
    printerinfo_list = initial;
}

Watcher::~Watcher()
{
    stopAndJoin();
}

int Watcher::get_printerinfo_list(QList<PrinterInfo_struct>& list)
{
    QMutexLocker lock(&mutex);
    list = printerinfo_list;
    return 0;
}

void Watcher::poll()
{
    // With the default of 6, scans run on ticks 0, 6, 12 and so on. Every other tick does nothing.
    if (tick % scanTicks != 0)
        return;
    QList<PrinterInfo_struct> result;
    for (const Printer_struct& printer : printers) {
        if (stopRequested())
            return;  // the owner waits: no further printer, nothing published
        if (printer.name[0] == '\0')
            continue;
        const PrinterQuery query = query_printer(printer, stopSignal());
        PrinterInfo_struct info;
        info.printer = printer;
        info.status = query.status;
        // The summary is reset first, so a failed query shows -1 rather than the values CUPS gave.
        set_summary_not_read(&info.printer);
        // The black toner and drum levels come from the parsed status only when the query
        // succeeded.
        if (query.result == 0) {
            info.printer.status = info.status.PrinterStatus;
            info.printer.tonerLevel = info.status.TonelStatusLevelK;
            info.printer.drumLevel = info.status.drum;
        }
        result.append(info);
    }
    if (stopRequested())
        return;  // the last answers may be cut short by the stop
    {
        // Readers get either the previous list or the whole new one, never part of a scan.
        QMutexLocker lock(&mutex);
        printerinfo_list = result;
    }
    emit update_printerinfo_list();
}
