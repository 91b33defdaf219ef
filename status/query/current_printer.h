// The printer an owner follows and that printer's last info, under one
// mutex: selected by name from a published list, and kept only for infos
// that still belong to it when they arrive.
#pragma once

#include "status/query/printer_list.h"
#include "status/records/records.h"

#include <QMutex>
#include <QString>

class CurrentPrinter {
public:
    enum class Status { Kept, Unknown };
    // None selected; the record zeroed, every status field -1.
    CurrentPrinter();

    // Selects `name` from `list`: nothing happens when it is current
    // already; a name the list lacks is logged "not valid printer" and
    // refused; otherwise "set current printer:%s " is logged, the record
    // found becomes the info's record and, with Status::Unknown, its status
    // becomes unknown. True when the selection changed.
    bool select(const QString& name, const PrinterList& list, Status status);
    // Stores `info` when it belongs to the current printer (the selection
    // may have changed while it was asked); true when stored.
    bool store(const PrinterInfo_struct& info);

    QString name() const;
    PrinterInfo_struct info() const;

    CurrentPrinter(const CurrentPrinter&) = delete;
    CurrentPrinter& operator=(const CurrentPrinter&) = delete;

private:
    mutable QMutex mutex_;
    QString name_;
    PrinterInfo_struct info_;
};
