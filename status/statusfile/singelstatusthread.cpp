// One thread per device: its event loop serves the group requests that
// the saver queues, one device query for the group and one save for each
// of its queues.
#include "status/statusfile/statussaver.h"

#include "status/device/devicemanager.h"
#include "status/log/tqlog.h"
#include "status/lumetray/lumetray.h"
#include "status/records/record_metatypes.h"
#include "status/records/status_codes.h"
#include "status/store/statusmanager.h"
#include "status/statusfile/statusfile_timing.h"

#include <cstring>

StatusObject::StatusObject(std::atomic<bool>* b, const std::atomic<bool>* s) : busy(b), stopping(s)
{ }

void StatusObject::update_status(QList<Printer_struct> printerlist)
{
    struct Done {
        std::atomic<bool>* busy;
        ~Done() { busy->store(false); }
    } done {busy};
    if (printerlist.isEmpty())
        return;
    PrinterInfo_struct info;
    memset(&info, 0, sizeof(info));
    info.printer = printerlist.first();
    set_not_read(&info.status);
    DeviceIO* device = DeviceManager::new_device(&info.printer);
    if (device)
        device->setStopFlag(stopping);
    int result = Lumetray::getDeviceStatus(device, &info);
    if (device) {
        device->close();
        delete device;
    }
    if (result == 0 && info.status.PrinterStatus == usb_error_printing) {
        tqlog("device %s is printing ,update status via filter", printerlist.first().deviceUri);
        tqlog("\n");
        return;
    }
    for (const Printer_struct& p : printerlist) {
        tqlog("update %s result:%d ,status:%d", p.name, result, info.status.PrinterStatus);
        tqlog("\n");
        info.printer = p;
        info.printer.isConnected = result == 0;
        info.printer.status = result;
        StatusManager().savePrinterInfoToFile(p.name, &info);
    }
}

SingelStatusThread::SingelStatusThread(QObject* parent) : QThread(parent), object(&busy, &stopping)
{
    register_printer_list_metatype();
    connect(this, SIGNAL(update_status(QList<Printer_struct>)), &object,
            SLOT(update_status(QList<Printer_struct>)));
    object.moveToThread(this);
}

SingelStatusThread::~SingelStatusThread()
{
    stopping = true;
    quit();
    wait();
}

bool SingelStatusThread::get_status()
{
    if (printerlist.isEmpty())
        return false;
    bool expected = false;
    if (!busy.compare_exchange_strong(expected, true))
        return false;  // the last request for this device still runs
    emit update_status(printerlist);
    return true;
}
