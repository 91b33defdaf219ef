// The sequential writer: every six seconds, each printer of its parent
// saver's published list in turn, asked and saved; the status file is
// emptied when the writer is made and when its loop ends.
#include "status/statusfile/statussaver.h"

#include "status/device/devicemanager.h"
#include "status/lumetray/lumetray.h"
#include "status/records/status_codes.h"
#include "status/store/statusmanager.h"
#include "status/statusfile/statusfile_timing.h"

#include <cstring>

namespace {
constexpr int kPauseSeconds = 6;
}

StatusSaverThread::StatusSaverThread(QObject* parent) : StoppableThread(parent)
{
    StatusManager().clearFile();
}

StatusSaverThread::~StatusSaverThread()
{
    stopAndJoin();
}

void StatusSaverThread::run()
{
    auto* saver = qobject_cast<StatusSaver*>(parent());
    if (!saver) {
        acknowledgeStop();
        return;
    }
    while (!stopRequested()) {
        const QList<Printer_struct> list = saver->printer_list();
        for (const Printer_struct& p : list) {
            if (stopRequested())
                break;
            PrinterInfo_struct info;
            memset(&info, 0, sizeof(info));
            info.printer = p;
            set_not_read(&info.status);
            DeviceIO* device = DeviceManager::new_device(&info.printer);
            if (device)
                device->setStopFlag(stopFlag());
            int result = Lumetray::getDeviceStatus(device, &info);
            const bool usb = device && device->type() == 1;
            if (device) {
                device->close();
                delete device;
            }
            if (usb && result == 0 && info.status.PrinterStatus == usb_error_printing)
                continue;
            info.printer.isConnected = result == 0;
            info.printer.status = result;
            StatusManager().savePrinterInfoToFile(p.name, &info);
        }
        status_sleep_seconds(kPauseSeconds);
    }
    StatusManager().clearFile();
    acknowledgeStop();
}
