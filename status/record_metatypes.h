// The printer-info records as Qt meta-types, so a list of them travels
// inside a QVariant and through queued signals.
#pragma once

#include "status/records.h"

#include <QList>
#include <QMetaType>

Q_DECLARE_METATYPE(PrinterInfo_struct)
Q_DECLARE_METATYPE(QList<PrinterInfo_struct>)

// Registers "PrinterInfo_struct" and "QList<PrinterInfo_struct>"; once is
// enough, more calls are harmless.
void register_record_metatypes();
