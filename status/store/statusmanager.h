// The shared status file: the supported printers, each printer's parsed
// status and its raw status block, kept as settings INI text that other
// processes read. Every operation holds the lock file from before it opens
// the status file until after it has been written back; a writer also
// holds the status file's own lock, which nobody can swap; a write
// replaces the file as a whole.
#pragma once

#include "status/log/filelocker.h"
#include "status/records/records.h"

#include <QList>

#include <functional>

class LockWait;

// Paths and group prefixes. The paths may be pointed elsewhere (tests use
// temporary folders); the defaults are the names other processes expect.
extern const char* status_file;       // "/tmp/.status"
extern const char* status_lock_file;  // "/tmp/.lockstatus"
extern const char* statusKey;         // "printer/status/"
extern const char* printerinfoKey;    // "printer/info/"
extern const char* printersKey;       // "printer/mdl/"

// How long an operation waits for its locks before it gives up with -1.
extern int status_lock_wait_ms;  // 10000

class StopSignal;

class StatusManager : public FileLocker {
public:
    // With the stop signal of the thread that uses it, an operation's wait
    // for the locks ends when a stop is asked, and an operation asked for
    // after that tries once. `lockWaitMs` bounds that wait when it is not
    // negative; else status_lock_wait_ms does.
    explicit StatusManager(const StopSignal* stop = nullptr, int lockWaitMs = -1);

    // 0 on success; -1 when the lock is not obtained, the file is refused
    // (not a regular file of this user or root with one link) or the write
    // fails; the readers also return -1 when the printer is not stored or
    // the settings class cannot read the file for want of memory.
    int savePrinterInfoToFile(const char* name, PrinterInfo_struct* info);
    int getPrinterInfoFromFile(const char* name, PrinterInfo_struct* info);
    int saveStatusToFile(const char* name, PRINTER_STATUS* status);
    int getStatusFromFile(const char* name, PRINTER_STATUS* status);
    int savePrinterToFile(Printer_struct* printer);
    int savePrintersToFile(QList<Printer_struct> printers);
    // The callback runs after the lock is released, so it may use the file.
    int getPrintersFromFile(int (*callback)(void* data, Printer_struct* printer), void* data);
    int clearPrintersFromFile();
    int clearFile();

private:
    enum class Access { Read, Write };

    // Takes the lock file, checking that the file locked is the one at its
    // name, within `wait`.
    int lockStatusFile(LockWait& wait);
    // Under the lock, runs op on a private copy of the status file; a write
    // then puts the copy in place of the file. An absent file (readers
    // only) gives `absent` without running op; else op's result.
    int locked(Access access, int absent, const std::function<int(const char* file)>& op);

    // The inner operations, on the private copy `file` of the status file.
    static int writePrinterInfo(const char* file, const char* name, const PrinterInfo_struct* info);
    static int readPrinterInfo(const char* file, const char* name, PrinterInfo_struct* info);
    static int writeStatus(const char* file, const char* name, const PRINTER_STATUS* status);
    static int readStatus(const char* file, const char* name, PRINTER_STATUS* status);
    static int writePrinter(const char* file, const Printer_struct* printer);
    static int readPrinters(const char* file, QList<Printer_struct>* printers);
    static int removePrinters(const char* file);
    static int clear(const char* file);
    // Before a write: a copy the settings class cannot read whole is
    // rewritten with what it can read (and that loss logged), so the
    // write's own result tells whether it landed; one whose reading it
    // gives up for want of memory is rewritten empty. 0, or -1.
    static int dropUnreadable(const char* file);

    const StopSignal* stop_;
    int lockWaitMs_;
};
