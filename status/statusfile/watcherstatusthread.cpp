// WatcherStatusThread: every six seconds, while its printer is the
// watcher's current one, asks it and hands the status to the watcher.
#include "status/statusfile/statuswatcher.h"

#include "status/log/tqlog.h"
#include "status/lumetray/lumetray.h"
#include "status/query/not_read.h"
#include "status/statusfile/statusfile_timing.h"

namespace {
constexpr int kPauseSeconds = 6;
}

WatcherStatusThread::WatcherStatusThread(const QString& p, QObject* parent)
    : StoppableThread(parent), watcher(owner_of<CurrentPrinterOwner>(parent)), printer(p)
{ }

WatcherStatusThread::~WatcherStatusThread()
{
    stopAndJoin();  // the device goes with the members, once the loop is over
}

void WatcherStatusThread::work(PrinterInfo_struct* info)
{
    if (!device) {
        device = DeviceHandle::forPrinter(&info->printer, stopSignal());
        if (!device)
            return;
    }
    Lumetray::getDeviceStatus(device.get(), &info->printer, &info->status);
    if (watcher && !stopRequested())
        watcher->set_current_printer_info(info);
}

void WatcherStatusThread::run()
{
    runEvery(status_seconds(kPauseSeconds), [this] {
        if (!watcher)
            return;
        const QString current = watcher->get_current_printer();
        if (current == printer) {
            PrinterInfo_struct info;
            set_status_unknown(&info.status);
            if (watcher->get_printer_from_current_list(printer, info.printer) >= 0)
                work(&info);
        } else {
            const QByteArray now = current.toUtf8(), mine = printer.toUtf8();
            tqlog("current printer has changed to %s ,not %s", now.constData(), mine.constData());
            tqlog("\n");
        }
    });
}
