// StatusSaver: the six-tick pass over the supported CUPS printers, the
// groups by device URI with one thread each, and device ids pushed from
// outside.
#include "status/statusfile/statussaver.h"

#include "status/decode/status_decoder.h"
#include "status/log/tqlog.h"
#include "status/query/not_read.h"
#include "status/query/printer_query.h"
#include "status/statusfile/statusfile_timing.h"
#include "status/store/statusmanager.h"

#include <cstring>

namespace {
constexpr int kPassTicks = 6;
}  // namespace

PrinterInfo_struct info_to_save(const Printer_struct& printer, const PrinterQuery& query)
{
    PrinterInfo_struct info;
    memset(&info, 0, sizeof(info));
    info.status = query.status;
    info.printer = printer;
    info.printer.isConnected = query.result == 0;
    info.printer.status = query.result;
    return info;
}

StatusSaver::StatusSaver(QObject* parent) : StoppableThread(parent) { }

StatusSaver::~StatusSaver()
{
    // The sequential writers' last clear must follow every other write of
    // the service, so this loop and the per-device threads stop first. The
    // writers read this object's list until they end; it stays whole until
    // they are gone. They are all asked before any is joined, and the one
    // clear they leave runs after them all: a lock held elsewhere costs
    // one wait, and one log line.
    StatusSaver::stopAndJoin();
    bool clear = false;
    for (StatusSaverThread* writer :
         findChildren<StatusSaverThread*>(QString(), Qt::FindDirectChildrenOnly))
        clear = writer->requestStopLeavingClear() || clear;
    deleteChildThreads<StatusSaverThread>();
    if (clear)
        clear_status_file_last();
}

void StatusSaver::stopAndJoin()
{
    StoppableThread::stopAndJoin();
    for (SingelStatusThread* thread : threads)
        delete thread;  // stops and joins
    threads.clear();
    threadCount = 0;
}

void StatusSaver::add_printer(Printer_struct* printer)
{
    cupsList.append(*printer);
}

int StatusSaver::printer_callback(void* data, Printer_struct* printer)
{
    auto* saver = static_cast<StatusSaver*>(data);
    if (PrinterList::accepts(printer, PrinterList::ModelLog::Quiet))
        saver->add_printer(printer);
    return saver->stopRequested() ? 0 : 1;
}

QList<Printer_struct> StatusSaver::printer_list()
{
    return printerList.records();
}

int StatusSaver::thread_count() const
{
    return threadCount.load();
}

void StatusSaver::poll() { }

void StatusSaver::run()
{
    runTicks(tick, status_seconds(1), [this] {
        if (tick % kPassTicks == 0)
            pass();
        poll();
    });
}

void StatusSaver::pass()
{
    cupsList = PrinterList::fromCups(PrinterList::ModelLog::Quiet).records();
    printerList.assign(cupsList);
    StatusManager(stopSignal()).savePrintersToFile(cupsList);

    QList<QList<Printer_struct>> groups;
    for (const Printer_struct& p : cupsList) {
        bool placed = false;
        for (QList<Printer_struct>& group : groups) {
            if (strncmp(group.first().deviceUri, p.deviceUri, sizeof(p.deviceUri)) == 0) {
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
            delete threads.takeAt(k);  // stops and joins first
        }
    }
    threadCount = threads.size();
}

void StatusSaver::set_device_id(const QString& printer, const QString& device_id)
{
    PRINTER_STATUS raw;
    set_block_not_read(&raw);
    QByteArray id = device_id.toLatin1();
    if (DecodeStatusFromDeviceID(id.data(), &raw) != 0)
        return;
    PrinterInfo_struct info;
    memset(&info, 0, sizeof(info));
    parsePrinterStatus(&raw, &info.status);

    if (printerList.find(printer, &info.printer) < 0)
        return;  // no record to store the status with
    const QByteArray name = printer.toLatin1();
    info.printer.isConnected = true;
    info.printer.status = 0;
    StatusManager().savePrinterInfoToFile(name.constData(), &info);
    tqlog("filter update %s result:%d ,status:%d", name.constData(), 0, info.status.PrinterStatus);
    tqlog("\n");
}
