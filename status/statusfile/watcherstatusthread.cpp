// WatcherStatusThread: every six seconds, while its printer is the
// watcher's current one, asks it and hands the status to the watcher.
#include "status/statusfile/statuswatcher.h"

#include "status/device/devicemanager.h"
#include "status/log/tqlog.h"
#include "status/lumetray/lumetray.h"
#include "status/statusfile/statusfile_timing.h"
#include "status/poller/statusreader.h"

#include <QMutexLocker>

#include <cstring>

namespace {
constexpr int kPauseSeconds = 6;
}

WatcherStatusThread::WatcherStatusThread(const QString& p, QObject* parent)
    : StoppableThread(parent), printer(p)
{ }

WatcherStatusThread::~WatcherStatusThread()
{
    stopAndJoin();
    if (device) {
        device->close();
        delete device;
    }
}

void WatcherStatusThread::work(PrinterInfo_struct* info)
{
    if (!device) {
        device = DeviceManager::new_device(&info->printer);
        if (!device)
            return;
        device->setStopFlag(stopFlag());
    }
    Lumetray::getDeviceStatus(device, &info->printer, &info->status);
    if (auto* watcher = qobject_cast<StatusWatcher*>(parent()))
        watcher->set_current_printer_info(info);
}

void WatcherStatusThread::run()
{
    auto* watcher = qobject_cast<StatusWatcher*>(parent());
    for (;;) {
        if (stopRequested())
            break;
        if (watcher) {
            QString current;
            {
                QMutexLocker lock(&watcher->mutex);
                current = watcher->current_printer;
            }
            if (current == printer) {
                PrinterInfo_struct info;
                reset_printer_status(&info.status);
                if (watcher->get_printer_from_current_list(printer, info.printer) >= 0)
                    work(&info);
            } else {
                const QByteArray now = current.toUtf8(), mine = printer.toUtf8();
                tqlog("current printer has changed to %s ,not %s", now.constData(),
                      mine.constData());
                tqlog("\n");
            }
        }
        status_sleep_seconds(kPauseSeconds);
    }
    acknowledgeStop();
}
