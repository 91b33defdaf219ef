// StatusSaver: the six-tick pass over the supported CUPS printers, the
// groups by device URI with one thread each, and device ids pushed from
// outside.
#include "status/statusfile/statussaver.h"

#include "status/cups/cupsquery.h"
#include "status/log/tqlog.h"
#include "status/lumetray/lumetray.h"
#include "status/store/statusmanager.h"
#include "status/statusfile/statusfile_timing.h"

#include <QMutexLocker>

#include <cstring>

namespace {
constexpr int kPassTicks = 6;
constexpr int kLastTick = 60;

bool same_text(const char* a, const char* b, size_t size)
{
    return strncmp(a, b, size) == 0;
}
}  // namespace

StatusSaver::StatusSaver(QObject* parent) : StoppableThread(parent) { }

StatusSaver::~StatusSaver()
{
    // No new pass from here on. Sequential writers use this object's mutex
    // and list: they go first.
    requestStop();
    for (StatusSaverThread* child :
         findChildren<StatusSaverThread*>(QString(), Qt::FindDirectChildrenOnly))
        delete child;
    stopAndJoin();
    for (SingelStatusThread* thread : threads)
        delete thread;  // quits and joins
    threads.clear();
}

void StatusSaver::add_printer(Printer_struct* printer)
{
    cupsList.append(*printer);
}

int StatusSaver::printer_callback(void* data, Printer_struct* printer)
{
    auto* saver = static_cast<StatusSaver*>(data);
    if (is_supported_printer(printer))
        saver->add_printer(printer);
    return saver->stopRequested() ? 0 : 1;
}

QList<Printer_struct> StatusSaver::printer_list()
{
    QMutexLocker lock(&mutex);
    return printerList;
}

int StatusSaver::thread_count() const
{
    return threadCount.load();
}

void StatusSaver::poll() { }

void StatusSaver::run()
{
    if (stopRequested()) {
        acknowledgeStop();
        return;
    }
    for (;;) {
        if (tick % kPassTicks == 0)
            pass();
        poll();
        tick = tick == kLastTick ? 0 : tick + 1;
        status_sleep_seconds(1);
        if (stopRequested())
            break;
    }
    acknowledgeStop();
}

void StatusSaver::pass()
{
    cupsList.clear();
    cups_get_printers(printer_callback, this);
    {
        QMutexLocker lock(&mutex);
        printerList = cupsList;
    }
    StatusManager().savePrintersToFile(cupsList);

    QList<QList<Printer_struct>> groups;
    for (const Printer_struct& p : cupsList) {
        bool placed = false;
        for (QList<Printer_struct>& group : groups) {
            if (same_text(group.first().deviceUri, p.deviceUri, sizeof(p.deviceUri))) {
                group.append(p);
                placed = true;
                break;
            }
        }
        if (!placed)
            groups.append(QList<Printer_struct> {p});
    }
    if (stopRequested())
        return;  // no new requests while the saver is being destroyed
    while (threads.size() < groups.size()) {
        auto* thread = new SingelStatusThread(nullptr);
        threads.append(thread);
        thread->start();
    }
    // Threads follow groups by index; the ones beyond the groups retire.
    for (int k = 0; k < threads.size();) {
        if (k < groups.size()) {
            threads[k]->printerlist = groups[k];
            threads[k]->get_status();
            ++k;
        } else {
            delete threads.takeAt(k);  // quits and joins first
        }
    }
    threadCount = threads.size();
}

void StatusSaver::set_device_id(const QString& printer, const QString& device_id)
{
    PRINTER_STATUS raw;
    memset(&raw, 0xFF, sizeof(raw));
    QByteArray id = device_id.toLatin1();
    if (DecodeStatusFromDeviceID(id.data(), &raw) != 0)
        return;
    PrinterInfo_struct info;
    memset(&info, 0, sizeof(info));
    parsePrinterStatus(&raw, &info.status);

    const QByteArray name = printer.toLatin1();
    bool found = false;
    for (const Printer_struct& p : printer_list()) {
        if (same_text(p.name, name.constData(), sizeof(p.name))
            && size_t(name.size()) < sizeof(p.name)) {
            info.printer = p;
            found = true;
            break;
        }
    }
    if (!found)
        return;  // no record to store the status with
    info.printer.isConnected = true;
    info.printer.status = 0;
    StatusManager().savePrinterInfoToFile(name.constData(), &info);
    tqlog("filter update %s result:%d ,status:%d", name.constData(), 0, info.status.PrinterStatus);
    tqlog("\n");
}
