// The status poller's scan.
#include "status/poller/watcher.h"

#include "status/device/deviceio.h"
#include "status/lumetray/lumetray.h"

#include <QMutexLocker>

#include <cstring>

namespace {
void mark_not_read(PrinterInfo_struct* info)
{
    info->printer.status = -1;
    info->printer.tonerLevel = -1;
    info->printer.drumLevel = -1;
}
}  // namespace

Watcher::Watcher(QObject* parent) : StatusReader(parent), scanTicks(defaultScanTicks())
{
    QList<PrinterInfo_struct> initial;
    for (const Printer_struct& printer : printers) {
        PrinterInfo_struct info;
        info.printer = printer;
        mark_not_read(&info);
        reset_printer_status(&info.status);
        initial.append(info);
    }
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
    if (tick % scanTicks != 0)
        return;
    QList<PrinterInfo_struct> result;
    for (Printer_struct& printer : printers) {
        if (printer.name[0] == '\0')
            continue;
        PrinterInfo_struct info;
        info.printer = printer;
        int rc = -1;
        if (DeviceIO* device = create_device(&info.printer)) {
            rc = Lumetray::getDeviceStatus(device, &info);
            release_device(device);
        } else {
            PRINTER_STATUS raw;
            memset(&raw, 0xFF, sizeof(raw));
            parsePrinterStatus(&raw, &info.status);
        }
        mark_not_read(&info);
        if (rc == 0) {
            info.printer.status = info.status.PrinterStatus;
            info.printer.tonerLevel = info.status.TonelStatusLevelK;
            info.printer.drumLevel = info.status.drum;
        }
        result.append(info);
    }
    {
        QMutexLocker lock(&mutex);
        printerinfo_list = result;
    }
    emit update_printerinfo_list();
}
