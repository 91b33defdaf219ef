// The followed printer and its last info.
#include "status/query/current_printer.h"

#include "status/log/tqlog.h"
#include "status/query/not_read.h"

#include <QMutexLocker>

#include <cstring>

CurrentPrinter::CurrentPrinter()
{
    // A zeroed record has an empty name. The current-printer reader treats an empty name as "no
    // printer" and skips its poll.
    memset(&info_.printer, 0, sizeof(info_.printer));
    set_status_unknown(&info_.status);
}

bool CurrentPrinter::select(const QString& name, const PrinterList& list, Status status)
{
    {
        QMutexLocker lock(&mutex_);
        // Only this check holds the lock. The lookup and logging run unlocked, and find() takes
        // the list's own mutex.
        if (name == name_)
            return false;
    }
    Printer_struct found;
    if (list.find(name, &found) < 0) {
        tqlog("not valid printer");
        tqlog("\n");
        return false;
    }
    tqlog("set current printer:%s ", name.toUtf8().constData());
    tqlog("\n");
    QMutexLocker lock(&mutex_);
    name_ = name;
    // The record found, so the next query reaches this printer.
    info_.printer = found;
    // With Status::Kept, the previous printer's status stays in the info until the next query
    // stores one.
    if (status == Status::Unknown)
        set_status_unknown(&info_.status);  // -1, never 0, which reads as "ready"
    return true;
}

bool CurrentPrinter::store(const PrinterInfo_struct& info)
{
    QMutexLocker lock(&mutex_);
    // A reply for a printer that was deselected while it was being asked is dropped. The stored
    // record and status therefore always belong to one printer.
    if (!PrinterList::named(info.printer, name_))
        return false;
    info_ = info;
    return true;
}

QString CurrentPrinter::name() const
{
    QMutexLocker lock(&mutex_);
    return name_;
}

PrinterInfo_struct CurrentPrinter::info() const
{
    QMutexLocker lock(&mutex_);
    return info_;
}
