// Registration of the printer-info meta-types.
#include "status/records/record_metatypes.h"

void register_record_metatypes()
{
    // These string names must match the type text in SIGNAL/SLOT connections, or queued signals
    // carrying these records fail at delivery.
    qRegisterMetaType<PrinterInfo_struct>("PrinterInfo_struct");
    qRegisterMetaType<QList<PrinterInfo_struct>>("QList<PrinterInfo_struct>");
}

void register_printer_list_metatype()
{
    qRegisterMetaType<QList<Printer_struct>>("QList<Printer_struct>");
}
