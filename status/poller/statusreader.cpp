// The printer list reader and its tick loop, and the current-printer
// reader built on it.
#include "status/poller/statusreader.h"

#include "status/cups/cupsquery.h"
#include "status/device/devicemanager.h"
#include "status/log/tqlog.h"
#include "status/lumetray/lumetray.h"

#include <QMutexLocker>

#include <atomic>
#include <cstring>

namespace {
constexpr unsigned long kTickMicroseconds = 3000000;
constexpr int kScanTicks = 6;
constexpr int kLastTick = 60;

std::atomic<unsigned long> tick_us {kTickMicroseconds};
std::atomic<int> scan_ticks {kScanTicks};

// The record fields are NUL-padded, but never trust the last byte.
int field_compare(const char* a, const char* b, size_t size)
{
    return strncmp(a, b, size) == 0 ? 0 : -1;
}
}  // namespace

void reset_printer_status(PrinterStatus_struct* status)
{
    int32_t* field = &status->PrinterStatus;
    for (size_t i = 0; i < sizeof(*status) / sizeof(int32_t); ++i)
        field[i] = -1;
}

void StatusReader::setTiming(unsigned long tickMicroseconds, int scanEveryTicks)
{
    tick_us.store(tickMicroseconds);
    scan_ticks.store(scanEveryTicks > 0 ? scanEveryTicks : kScanTicks);
}

unsigned long StatusReader::defaultTickMicroseconds()
{
    return tick_us.load();
}

int StatusReader::defaultScanTicks()
{
    return scan_ticks.load();
}

StatusReader::StatusReader(QObject* parent)
    : StoppableThread(parent), tickMicroseconds(tick_us.load())
{
    get_printer_list();
}

StatusReader::~StatusReader()
{
    stopAndJoin();
}

void StatusReader::get_printer_list()
{
    printers.clear();
    cups_get_printers(printer_callback, this);  // on failure the lists stay empty
    QMutexLocker lock(&mutex);
    current_list = printers;
}

void StatusReader::setPrinters(Printer_struct* printer)
{
    printers.append(*printer);
}

int StatusReader::printer_callback(void* context, Printer_struct* printer)
{
    auto* reader = static_cast<StatusReader*>(context);
    if (!reader || !printer)
        return 1;
    if (is_supported_printer(printer)) {
        reader->setPrinters(printer);
        tqlog("supported Model %s, name %s\n", printer->makeAndModel, printer->name);
    } else {
        tqlog("not supported Model %s, name %s\n", printer->makeAndModel, printer->name);
    }
    tqlog("\n");
    return 1;
}

int StatusReader::get_printer_from_current_list(const QString& name, Printer_struct& printer)
{
    QMutexLocker lock(&mutex);
    memset(&printer, 0, sizeof(printer));
    const QByteArray wanted = name.toUtf8();
    for (int i = 0; i < current_list.size(); ++i) {
        const Printer_struct& p = current_list.at(i);
        if (strnlen(p.name, sizeof(p.name)) == size_t(wanted.size())
            && memcmp(p.name, wanted.constData(), size_t(wanted.size())) == 0) {
            printer = p;
            return i;
        }
    }
    return -1;
}

int StatusReader::get_printers(QList<Printer_struct>& list)
{
    get_printer_list();
    QMutexLocker lock(&mutex);
    list = current_list;
    return 0;
}

int StatusReader::printer_compare(const Printer_struct* a, const Printer_struct* b)
{
    if (field_compare(a->connectTo, b->connectTo, sizeof(a->connectTo))
        || field_compare(a->name, b->name, sizeof(a->name))
        || field_compare(a->deviceUri, b->deviceUri, sizeof(a->deviceUri))
        || field_compare(a->makeAndModel, b->makeAndModel, sizeof(a->makeAndModel)))
        return -1;
    if (a->isConnected != b->isConnected || a->isDefault != b->isDefault || a->status != b->status)
        return -1;
    return 0;
}

int StatusReader::printerlist_compare(QList<Printer_struct>& a, QList<Printer_struct>& b)
{
    if (a.size() != b.size())
        return -1;
    for (int i = 0; i < a.size(); ++i) {
        const int rc = printer_compare(&a.at(i), &b.at(i));
        if (rc != 0)
            return rc;
    }
    return 0;
}

void StatusReader::run()
{
    if (!stopRequested()) {
        for (;;) {
            poll();
            tick = tick == kLastTick ? 0 : tick + 1;
            QThread::usleep(tickMicroseconds);
            if (stopRequested())
                break;
        }
    }
    acknowledgeStop();
}

void StatusReader::poll() { }

DeviceIO* StatusReader::create_device(Printer_struct* printer)
{
    DeviceIO* device = DeviceManager::new_device(printer);
    if (device)
        device->setStopFlag(stopFlag());
    return device;
}

void StatusReader::release_device(DeviceIO* device)
{
    if (!device)
        return;
    device->close();
    delete device;
}

CurrentStatusReader::CurrentStatusReader(QObject* parent) : StatusReader(parent)
{
    memset(&current_printer_info.printer, 0, sizeof(current_printer_info.printer));
    reset_printer_status(&current_printer_info.status);
}

CurrentStatusReader::~CurrentStatusReader()
{
    stopAndJoin();
}

void CurrentStatusReader::set_current_printer(const QString& name)
{
    {
        QMutexLocker lock(&mutex);
        if (name == current_printer)
            return;
    }
    Printer_struct found;
    if (get_printer_from_current_list(name, found) < 0) {
        tqlog("not valid printer");
        tqlog("\n");
        return;
    }
    tqlog("set current printer:%s ", name.toUtf8().constData());
    tqlog("\n");
    QMutexLocker lock(&mutex);
    current_printer = name;
    current_printer_info.printer = found;
    // Not read yet: -1, never 0, which would read as "ready, toner 0".
    reset_printer_status(&current_printer_info.status);
}

void CurrentStatusReader::set_current_printer_info(PrinterInfo_struct* info)
{
    if (!info)
        return;
    {
        QMutexLocker lock(&mutex);
        if (QString::fromUtf8(info->printer.name,
                              int(strnlen(info->printer.name, sizeof(info->printer.name))))
            != current_printer)
            return;  // the selection changed during the query
        current_printer_info = *info;
    }
    emit update_current_printer_status();
}

int CurrentStatusReader::get_current_printer_info(PrinterInfo_struct* info)
{
    if (!info)
        return -1;
    QMutexLocker lock(&mutex);
    *info = current_printer_info;
    return 0;
}

void CurrentStatusReader::poll()
{
    PrinterInfo_struct info;
    {
        QMutexLocker lock(&mutex);
        info = current_printer_info;
    }
    if (info.printer.name[0] == '\0')
        return;
    on_poll(&info);
    if (DeviceIO* device = create_device(&info.printer)) {
        Lumetray::getDeviceStatus(device, &info);
        release_device(device);
    }
    set_current_printer_info(&info);
}

void CurrentStatusReader::on_poll(PrinterInfo_struct*) { }
