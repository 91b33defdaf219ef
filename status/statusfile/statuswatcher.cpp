// StatusWatcher: the list refresh every six ticks, the per-tick query when
// no query thread serves it, the current printer and pushed device ids.
#include "status/statusfile/statuswatcher.h"

#include "status/decode/status_decoder.h"
#include "status/lumetray/lumetray.h"
#include "status/query/not_read.h"
#include "status/query/printer_query.h"
#include "status/records/status_codes.h"
#include "status/statusfile/statusfile_timing.h"

#include <cstring>

namespace {
// run refreshes the list only when tick is a multiple of this, that is on ticks 0, 6, 12 and so
// on.
constexpr int kListTicks = 6;
}  // namespace

StatusWatcher::StatusWatcher(QObject* parent) : StoppableThread(parent)
{
    // The list is read once here, so the current-printer look-ups have records before the loop's
    // first tick.
    get_printer_list();
}

StatusWatcher::~StatusWatcher()
{
    // The stop is asked before the query threads are deleted, and this object's own loop is joined
    // only after them.
    requestStop();
    // Query threads ask this object for the current printer: the attached
    // one and any other child go while it is whole.
    delete statusThread;
    statusThread = nullptr;
    deleteChildThreads<WatcherStatusThread>();
    stopAndJoin();
}

// Takes ownership: the previous thread is deleted before the new pointer is stored, and a null
// argument just drops it.
void StatusWatcher::setStatusThread(WatcherStatusThread* thread)
{
    delete statusThread;
    statusThread = thread;
}

int StatusWatcher::printer_compare(const Printer_struct* a, const Printer_struct* b)
{
    return PrinterList::compare(*a, *b);
}

int StatusWatcher::printerlist_compare(QList<Printer_struct>& a, QList<Printer_struct>& b)
{
    return PrinterList::compare(a, b);
}

void StatusWatcher::setPrinters(Printer_struct* printer)
{
    printers.append(*printer);
}

int StatusWatcher::printer_callback(void* data, Printer_struct* printer)
{
    static_cast<StatusWatcher*>(data)->setPrinters(printer);
    // Always 1, so a stop never cuts this enumeration short, unlike callbacks that return 0 once a
    // stop is asked.
    return 1;
}

int StatusWatcher::read_printers_from_cups()
{
    printers.clear();
    return Lumetray::getPrinters(printer_callback, this);
}

int StatusWatcher::read_printers_from_file()
{
    printers.clear();
    // While a query thread is attached, the file is not read: the list stays empty and 1 comes
    // back.
    if (statusThread)
        return 1;
    return Lumetray::getPrintersFromFile(printer_callback, this);
}

void StatusWatcher::get_printer_list()
{
    printers.clear();
    // The printers are collected afresh; with a query thread they come from CUPS, otherwise from
    // the file, whose read also takes the stop signal.
    if (use_status_thread)
        Lumetray::getPrinters(printer_callback, this);
    else
        Lumetray::getPrintersFromFile(printer_callback, this, stopSignal());
    // update_printerlist is emitted only when the collected list differs from the published one.
    if (current_list.replaceIfChanged(printers))
        emit update_printerlist();
}

int StatusWatcher::get_printers(QList<Printer_struct>* list)
{
    *list = current_list.records();
    return 0;
}

int StatusWatcher::get_printer_from_current_list(const QString& name, Printer_struct& printer)
{
    return current_list.find(name, &printer);
}

void StatusWatcher::set_current_printer_info(PrinterInfo_struct* info)
{
    // A null info is ignored, and the signal fires only when the store reports a change.
    if (info && current.store(*info))
        emit update_current_printer_status();
}

int StatusWatcher::get_current_printer_info(PrinterInfo_struct* info)
{
    *info = current.info();
    return 0;
}

QString StatusWatcher::get_current_printer()
{
    return current.name();
}

void StatusWatcher::poll() { }

void StatusWatcher::run()
{
    runTicks(tick, status_seconds(1), [this] {
        if (tick % kListTicks == 0)
            get_printer_list();
        if (!use_status_thread) {
            PrinterInfo_struct copy;
            get_current_printer_info(&copy);
            const PrinterQuery query = query_printer(copy.printer, stopSignal());
            // A query cut short by the stop is not stored.
            if (stopRequested())
                return;
            // With deviceType 0 the copy keeps its previous status and is stored unchanged.
            if (query.deviceType != 0)
                copy.status = query.status;
            set_current_printer_info(&copy);
        }
        poll();
    });
}

void StatusWatcher::set_current_printer(QString printer)
{
    // The status stays until one for the new printer is stored.
    current.select(printer, current_list, CurrentPrinter::Status::Kept);
}

void StatusWatcher::set_device_id(QString printer, QString device_id)
{
    if (printer != current.name())
        return;
    PrinterInfo_struct info;
    memset(&info, 0, sizeof(info));
    if (get_printer_from_current_list(printer, info.printer) < 0)
        return;
    // The stored record carries usb_error_printing (250) as its status, whatever its list record
    // held.
    info.printer.status = usb_error_printing;
    PRINTER_STATUS raw;
    // The block is marked not read first, since the decoder fills only as many bytes as the field
    // decodes; an id without STS: stores nothing.
    set_block_not_read(&raw);
    QByteArray id = device_id.toLatin1();
    if (DecodeStatusFromDeviceID(id.data(), &raw) != 0)
        return;
    parsePrinterStatus(&raw, &info.status);
    set_current_printer_info(&info);
}
