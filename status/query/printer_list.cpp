// The printer list value: CUPS reading, comparison and look-up by name.
#include "status/query/printer_list.h"

#include "status/cups/cupsquery.h"
#include "status/log/tqlog.h"
#include "status/query/supported_models.h"
#include "status/records/record_text.h"

#include <QByteArray>
#include <QMutexLocker>

#include <cstring>

namespace {
// The record fields are NUL-padded, but never trust the last byte.
bool same_field(const char* a, const char* b, size_t size)
{
    // strncmp stops after size bytes, so a field that fills its array without a terminator is
    // still compared within bounds.
    return strncmp(a, b, size) == 0;
}

// Carries the kept records and the log mode through the enumeration's void* context.
struct Reading {
    QList<Printer_struct> records;
    PrinterList::ModelLog log;
};

int take_supported(void* context, Printer_struct* printer)
{
    auto* reading = static_cast<Reading*>(context);
    if (printer && PrinterList::accepts(printer, reading->log))
        reading->records.append(*printer);
    // Returns 1 for every queue, kept or not.
    return 1;
}
}  // namespace

PrinterList::PrinterList(const QList<Printer_struct>& records) : records_(records) { }

// Only the records are copied. The new list gets its own mutex, since a QMutex cannot be copied.
PrinterList::PrinterList(const PrinterList& other) : records_(other.records()) { }

PrinterList& PrinterList::operator=(const PrinterList& other)
{
    // other.records() takes and releases the other list's lock before assign() takes this one. The
    // two mutexes are never held together.
    if (this != &other)
        assign(other.records());
    return *this;
}

PrinterList PrinterList::fromCups(ModelLog log, int* result)
{
    Reading reading {{}, log};
    // take_supported runs once per queue and keeps only supported models, in CUPS order. On
    // failure the list is empty and rc is handed out.
    const int rc = cups_get_printers(take_supported, &reading);
    if (result)
        *result = rc;
    return PrinterList(reading.records);
}

bool PrinterList::accepts(const Printer_struct* printer, ModelLog log)
{
    if (!printer)
        return false;
    const bool supported = is_supported_printer(printer);
    if (log == ModelLog::Logged) {
        // %.256s reads at most 256 bytes of each field, even if a field has no terminator.
        tqlog(supported ? "supported Model %.256s, name %.256s\n"
                        : "not supported Model %.256s, name %.256s\n",
              printer->makeAndModel, printer->name);
        tqlog("\n");
    }
    return supported;
}

QList<Printer_struct> PrinterList::records() const
{
    QMutexLocker lock(&mutex_);
    return records_;
}

void PrinterList::assign(const QList<Printer_struct>& records)
{
    QMutexLocker lock(&mutex_);
    records_ = records;
}

bool PrinterList::replaceIfChanged(const QList<Printer_struct>& records)
{
    QMutexLocker lock(&mutex_);
    // Levels are not compared, so a toner or drum change alone does not replace the list or return
    // true.
    if (compare(records_, records) == 0)
        return false;
    records_ = records;
    return true;
}

int PrinterList::find(const QString& name, Printer_struct* found) const
{
    QMutexLocker lock(&mutex_);
    // The record is zeroed first, so a miss leaves an empty name.
    memset(found, 0, sizeof(*found));
    for (int i = 0; i < records_.size(); ++i) {
        // The search is linear, so with duplicate names the lowest index wins.
        if (named(records_.at(i), name)) {
            *found = records_.at(i);
            return i;
        }
    }
    return -1;
}

int PrinterList::compare(const Printer_struct& a, const Printer_struct& b)
{
    if (!same_field(a.connectTo, b.connectTo, sizeof(a.connectTo))
        || !same_field(a.name, b.name, sizeof(a.name))
        || !same_field(a.deviceUri, b.deviceUri, sizeof(a.deviceUri))
        || !same_field(a.makeAndModel, b.makeAndModel, sizeof(a.makeAndModel)))
        return -1;
    // status is part of equality. For example, two records alike except status 0 versus 3 compare
    // as -1.
    if (a.isConnected != b.isConnected || a.isDefault != b.isDefault || a.status != b.status)
        return -1;
    return 0;
}

int PrinterList::compare(const QList<Printer_struct>& a, const QList<Printer_struct>& b)
{
    // Order matters: the same printers in a different order compare as -1 at the first index that
    // differs.
    if (a.size() != b.size())
        return -1;
    for (int i = 0; i < a.size(); ++i) {
        const int rc = compare(a.at(i), b.at(i));
        if (rc != 0)
            return rc;
    }
    return 0;
}

QString PrinterList::nameOf(const Printer_struct& printer)
{
    return record_text(printer.name);
}

bool PrinterList::named(const Printer_struct& printer, const QString& name)
{
    const QByteArray wanted = name.toUtf8();
    // This compares UTF-8 bytes. strnlen is bounded by the field, so a field of "Office" matches
    // the name "Office" (6 bytes) but not "office" or "Office2". A field with no terminator
    // matches only a name exactly as long as the field.
    return strnlen(printer.name, sizeof(printer.name)) == size_t(wanted.size())
        && memcmp(printer.name, wanted.constData(), size_t(wanted.size())) == 0;
}
