// StatusThread's pass: enumerate the supported queues, ask the selected
// one through the thread's own device manager, and save its block under
// the name that was asked, so a selection change during a slow query
// never mixes two printers' blocks.
#include "status/statusfile/statusthread.h"

#include "status/device/devicemanager.h"
#include "status/log/tqlog.h"
#include "status/query/device_status.h"
#include "status/query/not_read.h"
#include "status/query/printer_list.h"
#include "status/statusfile/statusfile_timing.h"

#include <QMutexLocker>

namespace {
constexpr int kPauseSeconds = 6;
}

StatusThread::StatusThread(QObject* parent)
    : StoppableThread(parent), deviceManager(new DeviceManager), statusManager(stopSignal())
{
    set_block_not_read(&status);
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
    set_block_not_read(&status);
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
    if (PrinterList::accepts(printer, PrinterList::ModelLog::Quiet)) {
        thread->printers.append(*printer);
        thread->printer_names.append(PrinterList::nameOf(*printer));
    }
    return thread->stopRequested() ? 0 : 1;
}

void StatusThread::run()
{
    runEvery(status_seconds(kPauseSeconds), [this] {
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
            if (PrinterList::named(printer, selected))
                query(printer);
        }
    });
}

void StatusThread::query(const Printer_struct& printer)
{
    Printer_struct asked = printer;
    PRINTER_STATUS block;
    set_block_not_read(&block);
    int result = -1;
    // The manager keeps its device: it gets the stop before any look-up
    // of the printer's name; close it after.
    if (DeviceIO* device = deviceManager->getDevice(&asked, stopSignal())) {
        result = getStatusFromDevice(device, &asked, &block);
        device->close();
    }
    if (stopRequested())
        return;

    const QString name = PrinterList::nameOf(asked);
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
            set_block_not_read(&saved);
        saved.PrinterStatus = static_cast<uint8_t>(result & 0xFF);
    }
    if (stillSelected) {
        status = saved;
        pending = false;
    }
    statusManager.saveStatusToFile(asked.name, &saved);
}
