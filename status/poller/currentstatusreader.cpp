// The current-printer reader: selection by name, one query per tick, and
// results kept only for the printer still selected.
#include "status/poller/currentstatusreader.h"

#include "status/log/tqlog.h"
#include "status/query/not_read.h"
#include "status/query/printer_query.h"

#include <QMutexLocker>

#include <cstring>

CurrentStatusReader::CurrentStatusReader(QObject* parent) : StatusReader(parent)
{
    memset(&current_printer_info.printer, 0, sizeof(current_printer_info.printer));
    set_status_unknown(&current_printer_info.status);
}

CurrentStatusReader::~CurrentStatusReader()
{
    stopAndJoin();
}

void CurrentStatusReader::set_current_printer(const QString& name)
{
    {
        QMutexLocker lock(&mutex);
        if (name == current_printer)
            return;
    }
    Printer_struct found;
    if (get_printer_from_current_list(name, found) < 0) {
        tqlog("not valid printer");
        tqlog("\n");
        return;
    }
    tqlog("set current printer:%s ", name.toUtf8().constData());
    tqlog("\n");
    QMutexLocker lock(&mutex);
    current_printer = name;
    current_printer_info.printer = found;
    // Not read yet: -1, never 0, which would read as "ready, toner 0".
    set_status_unknown(&current_printer_info.status);
}

void CurrentStatusReader::set_current_printer_info(PrinterInfo_struct* info)
{
    if (!info)
        return;
    {
        QMutexLocker lock(&mutex);
        if (!PrinterList::named(info->printer, current_printer))
            return;  // the selection changed during the query
        current_printer_info = *info;
    }
    emit update_current_printer_status();
}

int CurrentStatusReader::get_current_printer_info(PrinterInfo_struct* info)
{
    if (!info)
        return -1;
    QMutexLocker lock(&mutex);
    *info = current_printer_info;
    return 0;
}

void CurrentStatusReader::poll()
{
    PrinterInfo_struct info;
    {
        QMutexLocker lock(&mutex);
        info = current_printer_info;
    }
    if (info.printer.name[0] == '\0')
        return;
    on_poll(&info);
    const PrinterQuery query = query_printer(info.printer, stopSignal());
    if (query.deviceType != 0)
        info.status = query.status;  // without a device object the record stays
    set_current_printer_info(&info);
}

void CurrentStatusReader::on_poll(PrinterInfo_struct*) { }
