// The printer-info records as Qt meta-types, so a list of them travels
// inside a QVariant and through queued signals.
#pragma once

#include "status/records/records.h"

#include <QList>
#include <QMetaType>

Q_DECLARE_METATYPE(PrinterInfo_struct)
Q_DECLARE_METATYPE(QList<PrinterInfo_struct>)
Q_DECLARE_METATYPE(Printer_struct)
Q_DECLARE_METATYPE(QList<Printer_struct>)

// Registers "PrinterInfo_struct" and "QList<PrinterInfo_struct>"; once is
// enough, more calls are harmless.
void register_record_metatypes();
// Registers "QList<Printer_struct>", for a list of printers in a queued
// signal; more calls are harmless.
void register_printer_list_metatype();
