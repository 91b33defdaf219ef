// The inner operations on the status file, through the settings class's
// INI format (the format other readers expect), run on the private copy
// they are given: one settings object per operation, every write synced
// before the copy replaces the file. Texts read back are cut to their
// fields.
#include "status/store/statusmanager.h"

#include "status/log/tqlog.h"
#include "status/records/record_text.h"

#include <QMap>
#include <QSettings>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <unistd.h>

namespace {
// Each operation makes its own settings object on the path, owned by a unique_ptr, so each one
// reads the file afresh and none shares parsed state with another.
QSettings* open_settings(const char* file)
{
    // The path is decoded as local 8-bit text, while keys and group names below are decoded as
    // UTF-8; the format is the settings class's process-wide default, which setDefaultFormat()
    // decides.
    return new QSettings(QString::fromLocal8Bit(file), QSettings::defaultFormat());
}

// Syncs and reports whether the settings class could write the file.
int finish(QSettings& s)
{
    // sync() writes the pending changes; status() afterwards is an AccessError when writing failed
    // and a FormatError when the file could not be parsed, and both give -1.
    s.sync();
    return s.status() == QSettings::NoError ? 0 : -1;
}

// A NUL-terminated field: at most size - 1 bytes of the UTF-8 text.
void read_text(const QSettings& s, const QString& key, char* field, size_t size)
{
    const QByteArray bytes = s.value(key).toString().toUtf8();
    // size must be at least 1, since size - 1 leaves room for the terminator; with size 8 and the
    // 9-byte text "LP2200-XL", n = min(7, 9) = 7, which gives "LP2200-" and a NUL.
    size_t n = std::min(size - 1, size_t(bytes.size()));
    // Stops at an embedded NUL, so the field holds the text only up to it.
    n = strnlen(bytes.constData(), n);
    memcpy(field, bytes.constData(), n);
    field[n] = '\0';
}

// A fixed text field of the status block: up to its size, NUL-filled, no
// terminator needed.
void read_block_text(const QSettings& s, const QString& key, char* field, size_t size)
{
    const QByteArray bytes = s.value(key).toString().toUtf8();
    // Zeroed first so the bytes past a short text are NUL: with size 4, "ab" gives 'a','b',0,0,
    // and "abcdef" gives "abcd" with no terminator.
    memset(field, 0, size);
    memcpy(field, bytes.constData(), std::min(size, size_t(bytes.size())));
}

long long read_int(const QSettings& s, const QString& key)
{
    // A missing or non-numeric key reads as 0.
    return s.value(key).toLongLong();
}

// Uses the same seven keys as read_printer_keys inside whatever group the caller has begun, so a
// printer looks alike under the printers group and under a printer-info group; tonerLevel and
// drumLevel are not written.
void write_printer_keys(QSettings& s, const Printer_struct& p)
{
    s.setValue("name", record_text(p.name));
    s.setValue("makeAndModel", record_text(p.makeAndModel));
    s.setValue("deviceUri", record_text(p.deviceUri));
    s.setValue("connectTo", record_text(p.connectTo));
    s.setValue("isDefault", p.isDefault);
    s.setValue("isConnected", p.isConnected);
    s.setValue("status", int(p.status));
}

void read_printer_keys(const QSettings& s, Printer_struct* p)
{
    read_text(s, "name", p->name, sizeof(p->name));
    read_text(s, "makeAndModel", p->makeAndModel, sizeof(p->makeAndModel));
    read_text(s, "deviceUri", p->deviceUri, sizeof(p->deviceUri));
    read_text(s, "connectTo", p->connectTo, sizeof(p->connectTo));
    // A missing key reads as false.
    p->isDefault = s.value("isDefault").toBool();
    p->isConnected = s.value("isConnected").toBool();
    // Narrowed from the 64-bit read to the field's 32 bits.
    p->status = int32_t(read_int(s, "status"));
}

// The parsed-status keys; ErrorCodeGroup is not stored.
struct ParsedKey {
    const char* key;
    // Member pointers let one table drive both the write loop and the read loop, so key names and
    // fields cannot disagree between the two.
    int32_t PrinterStatus_struct::*field;
};
// Thirteen keys; a field of PrinterStatus_struct that is not listed keeps, on a read, whatever the
// caller's struct held.
const ParsedKey kParsedKeys[] = {
    {"PrinterStatus", &PrinterStatus_struct::PrinterStatus},
    {"trayPaperTrayStatus", &PrinterStatus_struct::trayPaperTrayStatus},
    {"TonelStatusLevelC", &PrinterStatus_struct::TonelStatusLevelC},
    {"TonelStatusLevelM", &PrinterStatus_struct::TonelStatusLevelM},
    {"TonelStatusLevelY", &PrinterStatus_struct::TonelStatusLevelY},
    {"TonelStatusLevelK", &PrinterStatus_struct::TonelStatusLevelK},
    {"ErrorCodeID", &PrinterStatus_struct::ErrorCodeID},
    {"PaperSize", &PrinterStatus_struct::PaperSize},
    {"PaperType", &PrinterStatus_struct::PaperType},
    {"NonVeskTonerMode", &PrinterStatus_struct::NonVeskTonerMode},
    {"LowTonerAlert", &PrinterStatus_struct::LowTonerAlert},
    {"job", &PrinterStatus_struct::job},
    {"drum", &PrinterStatus_struct::drum},
};

// The raw-status keys in the order they are set: single bytes at their
// offsets, then the texts and the little-endian counters by name.
enum class Kind { Byte, Text, U16, U32 };
struct RawKey {
    const char* key;
    Kind kind;
    // Offset and width locate the field inside the raw status block, and the width comes from
    // sizeof, so decoding uses the field's real size.
    size_t offset;
    size_t width;
};
// Stringizes the field name as its key, so key and field cannot drift apart.
#define RAW(name, kind)                                                                            \
    {                                                                                              \
#name, kind, offsetof(PRINTER_STATUS, name), sizeof(PRINTER_STATUS::name)                  \
    }
const RawKey kRawKeys[] = {
    RAW(TonelStatusLevelK, Kind::Byte),
    RAW(TonelStatusLevelC, Kind::Byte),
    RAW(TonelStatusLevelM, Kind::Byte),
    RAW(TonelStatusLevelY, Kind::Byte),
    RAW(DrumStatusLifeRemain, Kind::Byte),
    RAW(CoverStatusFlags, Kind::Byte),
    RAW(PaperTrayStatus, Kind::Byte),
    RAW(PaperSize, Kind::Byte),
    RAW(OutputTrayLevel, Kind::Byte),
    RAW(PrinterStatus, Kind::Byte),
    RAW(OwnerName, Kind::Text),
    RAW(DocuName, Kind::Text),
    RAW(ErrorCodeGroup, Kind::Byte),
    RAW(ErrorCodeID, Kind::Byte),
    RAW(PrintingPage, Kind::U16),
    RAW(Copies, Kind::U16),
    RAW(TotalCounter, Kind::U32),
    RAW(PaperType, Kind::Byte),
    RAW(NonVeskTonerMode, Kind::Byte),
    RAW(AioStatus, Kind::Byte),
    RAW(bPhyPrinterStatus, Kind::Byte),
    RAW(LowTonerAlert, Kind::Byte),
};
#undef RAW
// Adding or dropping an entry breaks the build until this count is changed as well.
static_assert(sizeof(kRawKeys) / sizeof(kRawKeys[0]) == 22);

// Lowest byte first, whatever the host's byte order: the bytes 0x34 0x12 with width 2 give 0x1234
// = 4660.
uint32_t get_le(const uint8_t* p, size_t width)
{
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i)
        v |= uint32_t(p[i]) << (8 * i);
    return v;
}

// Writes the low width bytes and drops the rest: 0x1234 with width 1 stores 0x34.
void put_le(uint8_t* p, size_t width, uint32_t v)
{
    for (size_t i = 0; i < width; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

bool has_key(const QSettings& s, const QString& key)
{
    // Called with no group begun, so the key must be the full path.
    return s.allKeys().contains(key);
}
}  // namespace

int StatusManager::writePrinterInfo(const char* file, const char* name,
                                    const PrinterInfo_struct* info)
{
    std::unique_ptr<QSettings> s(open_settings(file));
    // The key prefix and the name are joined with nothing between them.
    const QString group = QString::fromUtf8(printerinfoKey) + QString::fromUtf8(name);
    s->beginGroup(group + "/printer");
    write_printer_keys(*s, info->printer);
    s->endGroup();
    s->beginGroup(group + "/status");
    for (const ParsedKey& k : kParsedKeys)
        s->setValue(k.key, int(info->status.*k.field));
    s->endGroup();
    // The individual setValue() calls report nothing, so only the sync result tells whether the
    // write succeeded.
    return finish(*s);
}

int StatusManager::readPrinterInfo(const char* file, const char* name, PrinterInfo_struct* info)
{
    std::unique_ptr<QSettings> s(open_settings(file));
    const QString group = QString::fromUtf8(printerinfoKey) + QString::fromUtf8(name);
    // The printer's name key decides whether the record exists; without it, info is left untouched
    // and -1 is returned.
    if (!has_key(*s, group + "/printer/name"))
        return -1;
    s->beginGroup(group + "/printer");
    read_printer_keys(*s, &info->printer);
    s->endGroup();
    s->beginGroup(group + "/status");
    for (const ParsedKey& k : kParsedKeys)
        info->status.*k.field = int32_t(read_int(*s, k.key));
    s->endGroup();
    return 0;
}

int StatusManager::writeStatus(const char* file, const char* name, const PRINTER_STATUS* status)
{
    std::unique_ptr<QSettings> s(open_settings(file));
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(status);
    s->beginGroup(QString::fromUtf8(statusKey) + QString::fromUtf8(name));
    for (const RawKey& k : kRawKeys) {
        const uint8_t* p = bytes + k.offset;
        switch (k.kind) {
        case Kind::Byte:
        case Kind::U16:
            // Byte and U16 fields are stored as int.
            s->setValue(k.key, int(get_le(p, k.width)));
            break;
        case Kind::U32:
            // Stored as unsigned, so a counter of 0x80000000 is written as 2147483648 rather than
            // as a negative number.
            s->setValue(k.key, uint(get_le(p, k.width)));
            break;
        case Kind::Text:
            // The width is passed along because a full text field has no terminator.
            s->setValue(k.key, record_text(reinterpret_cast<const char*>(p), k.width));
            break;
        }
    }
    s->endGroup();
    return finish(*s);
}

int StatusManager::readStatus(const char* file, const char* name, PRINTER_STATUS* status)
{
    std::unique_ptr<QSettings> s(open_settings(file));
    const QString group = QString::fromUtf8(statusKey) + QString::fromUtf8(name);
    // The PrinterStatus key stands for the whole block; without it, the block is left untouched.
    if (!has_key(*s, group + "/PrinterStatus"))
        return -1;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(status);
    s->beginGroup(group);
    for (const RawKey& k : kRawKeys) {
        uint8_t* p = bytes + k.offset;
        if (k.kind == Kind::Text)
            read_block_text(*s, k.key, reinterpret_cast<char*>(p), k.width);
        else
            put_le(p, k.width, uint32_t(read_int(*s, k.key)));
    }
    s->endGroup();
    // Bytes of the block outside the table keep what the caller's struct held.
    return 0;
}

int StatusManager::writePrinter(const char* file, const Printer_struct* printer)
{
    std::unique_ptr<QSettings> s(open_settings(file));
    // The group is named after the printer, so a second printer with the same name overwrites the
    // first one's keys.
    s->beginGroup(QString::fromUtf8(printersKey) + record_text(printer->name));
    write_printer_keys(*s, *printer);
    s->endGroup();
    return finish(*s);
}

int StatusManager::readPrinters(const char* file, QList<Printer_struct>* printers)
{
    std::unique_ptr<QSettings> s(open_settings(file));
    s->beginGroup(QString::fromUtf8(printersKey));
    const QStringList groups = s->childGroups();
    // The group is ended before the loop because each entry then begins its full path anew;
    // beginGroup() would otherwise nest inside the prefix.
    s->endGroup();
    for (const QString& group : groups) {
        Printer_struct p;
        // Zeroed so that fields not read start from 0.
        memset(&p, 0, sizeof(p));
        s->beginGroup(QString::fromUtf8(printersKey) + group);
        read_printer_keys(*s, &p);
        s->endGroup();
        // These levels are not stored in the file, so they are set to -1 instead of being left at
        // 0.
        p.tonerLevel = -1;
        p.drumLevel = -1;
        printers->append(p);
    }
    // Always 0; a missing file or an empty group gives an empty list.
    return 0;
}

int StatusManager::removePrinters(const char* file)
{
    std::unique_ptr<QSettings> s(open_settings(file));
    // Removes the group and every key under it.
    s->remove(QString::fromUtf8(printersKey));
    return finish(*s);
}

int StatusManager::clear(const char* file)
{
    std::unique_ptr<QSettings> s(open_settings(file));
    // Removes every key of the file, including the groups the other operations wrote.
    s->clear();
    return finish(*s);
}

int StatusManager::dropUnreadable(const char* file)
{
    QMap<QString, QVariant> readable;
    try {
        std::unique_ptr<QSettings> s(open_settings(file));
        // Groups are parsed when first used: allKeys() parses them all.
        const QStringList keys = s->allKeys();
        // Only a FormatError leads on; any other status, AccessError included, returns 0 and
        // leaves the file as it is.
        if (s->status() != QSettings::FormatError)
            return 0;
        for (const QString& key : keys)
            readable.insert(key, s->value(key));
    } catch (const std::bad_alloc&) {
        // A stored value whose size cannot be allocated: the settings class
        // gave up part way, so nothing it read is kept.
        readable.clear();
    }
    // The settings class skips what it cannot parse, yet reports every
    // later write of this file as failed: start afresh with what it read.
    tqlog("status file malformed, unreadable content dropped:%s", status_file);
    tqlog("\n");
    // Emptied, not removed: the settings class writes no file for no keys.
    const int fd = open(file, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || close(fd) != 0)
        return -1;
    // The new object reads the now empty file, so the FormatError does not carry over, and the
    // readable keys are written back under their full paths.
    std::unique_ptr<QSettings> s(open_settings(file));
    for (auto it = readable.cbegin(); it != readable.cend(); ++it)
        s->setValue(it.key(), it.value());
    // With nothing readable, the file stays empty and the sync result alone is returned.
    return finish(*s);
}
