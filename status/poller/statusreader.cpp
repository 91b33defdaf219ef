// The printer list reader and its tick loop.
#include "status/poller/statusreader.h"

#include <atomic>
#include <chrono>

namespace {
// The default tick is 3,000,000 µs, which is 3 s. With the default of 6 ticks per scan, a Watcher
// scans every 18 s.
constexpr unsigned long kTickMicroseconds = 3000000;
constexpr int kScanTicks = 6;

// These are atomics so that setTiming and a constructor on another thread do not race. Each object
// copies the values when it is built, so a change reaches only objects built later.
std::atomic<unsigned long> tick_us {kTickMicroseconds};
std::atomic<int> scan_ticks {kScanTicks};
}  // namespace

void StatusReader::setTiming(unsigned long tickMicroseconds, int scanEveryTicks)
{
    tick_us.store(tickMicroseconds);
    // A period of zero or less falls back to 6, because Watcher divides the tick by it.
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
    // Construction enumerates CUPS, so building a reader waits on CUPS. A subclass constructor
    // finds printers already filled.
    get_printer_list();
}

StatusReader::~StatusReader()
{
    stopAndJoin();
}

void StatusReader::get_printer_list()
{
    // printers is the thread's own copy. current_list is the copy that other threads look up under
    // its own mutex.
    printers = PrinterList::fromCups(PrinterList::ModelLog::Logged).records();
    current_list.assign(printers);
}

void StatusReader::setPrinters(Printer_struct* printer)
{
    printers.append(*printer);
}

int StatusReader::printer_callback(void* context, Printer_struct* printer)
{
    auto* reader = static_cast<StatusReader*>(context);
    if (reader && PrinterList::accepts(printer, PrinterList::ModelLog::Logged))
        reader->setPrinters(printer);
    // Returns 1 whether or not the printer was kept.
    return 1;
}

int StatusReader::get_printer_from_current_list(const QString& name, Printer_struct& printer)
{
    return current_list.find(name, &printer);
}

int StatusReader::get_printers(QList<Printer_struct>& list)
{
    get_printer_list();
    list = current_list.records();
    return 0;
}

int StatusReader::printer_compare(const Printer_struct* a, const Printer_struct* b)
{
    return PrinterList::compare(*a, *b);
}

int StatusReader::printerlist_compare(QList<Printer_struct>& a, QList<Printer_struct>& b)
{
    return PrinterList::compare(a, b);
}

void StatusReader::run()
{
    // Each tick lasts the tickMicroseconds value copied at construction, not the current setting.
    runTicks(tick, std::chrono::microseconds(tickMicroseconds), [this] { poll(); });
}

void StatusReader::poll() { }
