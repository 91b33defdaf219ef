// The current-printer reader: selection by name, one query per tick, and
// results kept only for the printer still selected.
#include "status/poller/currentstatusreader.h"

#include "status/query/printer_query.h"

CurrentStatusReader::CurrentStatusReader(QObject* parent) : StatusReader(parent) { }

CurrentStatusReader::~CurrentStatusReader()
{
    stopAndJoin();
}

void CurrentStatusReader::set_current_printer(const QString& name)
{
    current.select(name, current_list, CurrentPrinter::Status::Unknown);
}

void CurrentStatusReader::set_current_printer_info(PrinterInfo_struct* info)
{
    if (info && current.store(*info))
        emit update_current_printer_status();
}

int CurrentStatusReader::get_current_printer_info(PrinterInfo_struct* info)
{
    if (!info)
        return -1;
    *info = current.info();
    return 0;
}

void CurrentStatusReader::poll()
{
    PrinterInfo_struct info = current.info();
    if (info.printer.name[0] == '\0')
        return;
    on_poll(&info);
    const PrinterQuery query = query_printer(info.printer, stopSignal());
    if (stopRequested())
        return;  // a query cut by the stop is no answer: keep what is stored
    if (query.deviceType != 0)
        info.status = query.status;  // without a device object the record stays
    set_current_printer_info(&info);
}

void CurrentStatusReader::on_poll(PrinterInfo_struct*) { }
