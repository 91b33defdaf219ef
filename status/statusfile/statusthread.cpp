// StatusThread's pass: enumerate the supported queues, ask the selected
// one through the thread's own device manager, and save its block under
// the name that was asked, so a selection change during a slow query
// never mixes two printers' blocks.
#include "status/statusfile/statusthread.h"

#include "status/device/devicemanager.h"
#include "status/log/tqlog.h"
#include "status/lumetray/lumetray.h"
#include "status/statusfile/statusfile_timing.h"

#include <QMutexLocker>

#include <cstring>

namespace {
constexpr int kPauseSeconds = 6;
}

StatusThread::StatusThread(QObject* parent)
    : StoppableThread(parent), deviceManager(new DeviceManager)
{
    memset(&status, 0xFF, sizeof(status));
}

StatusThread::~StatusThread()
{
    stopAndJoin();
    delete deviceManager;
}

bool StatusThread::stop()
{
    requestStop();
    return true;
}

void StatusThread::set_current_printer(QString printer)
{
    QMutexLocker lock(&mutex);
    current_printer = printer;
    memset(&status, 0xFF, sizeof(status));
    pending = true;
}

bool StatusThread::is_locked_get_status()
{
    QMutexLocker lock(&mutex);
    return pending;
}

int StatusThread::printer_callback(void* data, Printer_struct* printer)
{
    auto* thread = static_cast<StatusThread*>(data);
    if (is_supported_printer(printer)) {
        thread->printers.append(*printer);
        thread->printer_names.append(QString::fromUtf8(printer->name));
    }
    return thread->stopRequested() ? 0 : 1;
}

void StatusThread::run()
{
    if (stopRequested()) {
        acknowledgeStop();
        return;
    }
    for (;;) {
        printers.clear();
        printer_names.clear();
        cupsManager.getPrinters(printer_callback, this);
        const QList<Printer_struct> walk = printers;
        for (const Printer_struct& printer : walk) {
            if (stopRequested())
                break;
            QString selected;
            {
                QMutexLocker lock(&mutex);
                selected = current_printer;
            }
            if (selected.isEmpty())
                break;
            if (QString::fromUtf8(printer.name) != selected)
                continue;
            query(printer);
        }
        status_sleep_seconds(kPauseSeconds);
        if (stopRequested())
            break;
    }
    acknowledgeStop();
}

void StatusThread::query(const Printer_struct& printer)
{
    Printer_struct asked = printer;
    PRINTER_STATUS block;
    memset(&block, 0xFF, sizeof(block));
    int result = -1;
    if (DeviceIO* device = deviceManager->getDevice(&asked)) {
        device->setStopFlag(stopFlag());
        result = getStatusFromDevice(device, &asked, &block);
        device->close();
    }
    if (stopRequested())
        return;

    const QString name = QString::fromUtf8(asked.name);
    QMutexLocker lock(&mutex);
    const bool stillSelected = current_printer == name;
    PRINTER_STATUS saved;
    if (result == 0) {
        saved = block;
    } else {
        tqlog("get status from device %s:fail!result:0x%02x", asked.name, result);
        tqlog("\n");
        // A failure keeps the printer's last block with the code in byte 9;
        // a printer no longer selected has no last block here.
        if (stillSelected)
            saved = status;
        else
            memset(&saved, 0xFF, sizeof(saved));
        saved.PrinterStatus = static_cast<uint8_t>(result & 0xFF);
    }
    if (stillSelected) {
        status = saved;
        pending = false;
    }
    statusManager.saveStatusToFile(asked.name, &saved);
}
