// What a child thread of the status-file role may ask of the object it
// serves, named as interfaces: the child keeps a pointer to one and calls
// only these, each safe from any thread.
#pragma once

#include "status/records/records.h"

#include <QList>
#include <QString>

// The saver that publishes the printer list its sequential writer works.
class PrinterListOwner {
public:
    // A copy of the published list.
    virtual QList<Printer_struct> printer_list() = 0;

protected:
    ~PrinterListOwner() = default;
};

// The watcher whose current printer a query thread serves.
class CurrentPrinterOwner {
public:
    virtual QString get_current_printer() = 0;
    // Index of the published printer of that name, copied out; -1 without.
    virtual int get_printer_from_current_list(const QString& name, Printer_struct& printer) = 0;
    // Stores the info when it belongs to the current printer.
    virtual void set_current_printer_info(PrinterInfo_struct* info) = 0;

protected:
    ~CurrentPrinterOwner() = default;
};

// The owner interface of `parent`, when it has one; null otherwise.
template <class Owner, class Parent> Owner* owner_of(Parent* parent)
{
    return dynamic_cast<Owner*>(parent);
}
