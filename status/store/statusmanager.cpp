// The locked operations on the shared status file: take the lock within a
// bounded wait, check the file (a writer locks it too) and copy it
// privately, run one inner operation on the copy, put a written copy in
// place of the file, release the locks. Callbacks of the list reader run
// only after the release.
#include "status/store/statusmanager.h"

#include "status/store/lock_wait.h"
#include "status/store/status_copy.h"

#include <new>

namespace {
// Releases the lock on every way out of an operation.
class Held {
public:
    explicit Held(FileLocker* locker) : locker_(locker) { }
    ~Held() { locker_->unlock(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    FileLocker* locker_;
};
}  // namespace

StatusManager::StatusManager(const StopSignal* stop, int lockWaitMs)
    : stop_(stop), lockWaitMs_(lockWaitMs)
{ }

int StatusManager::lockStatusFile(LockWait& wait)
{
    for (;;) {
        const int rc = trylock(status_lock_file);
        if (rc == 0) {
            if (holdsNamedFile())
                return 0;
            unlock();  // another file was put at the name: lock that one
        } else if (rc != -1) {
            return -1;  // the lock file cannot be opened
        }
        if (!wait.pause())
            return -1;  // held too long elsewhere, or a stop was asked
    }
}

int StatusManager::locked(Access access, int absent, const std::function<int(const char*)>& op)
{
    LockWait wait(lockWaitMs_ >= 0 ? lockWaitMs_ : status_lock_wait_ms, stop_);
    if (lockStatusFile(wait) != 0)
        return -1;
    Held held(this);
    StatusCopy copy;
    const int opened = copy.open(status_file, access == Access::Write, wait);
    if (opened != 0)
        return opened > 0 ? absent : -1;
    if (access == Access::Write && dropUnreadable(copy.path()) != 0)
        return -1;
    int rc = -1;
    try {
        rc = op(copy.path());
    } catch (const std::bad_alloc&) {
        // The settings class throws this for a stored value whose size it
        // cannot allocate (a list of a billion entries in a few bytes): a
        // file that cannot be read, not the end of the process.
        return -1;
    }
    if (access == Access::Read || rc != 0)
        return rc;
    return copy.commit();
}

int StatusManager::savePrinterInfoToFile(const char* name, PrinterInfo_struct* info)
{
    if (!name || !info)
        return -1;
    return locked(Access::Write, -1,
                  [&](const char* file) { return writePrinterInfo(file, name, info); });
}

int StatusManager::getPrinterInfoFromFile(const char* name, PrinterInfo_struct* info)
{
    if (!name || !info)
        return -1;
    return locked(Access::Read, -1,
                  [&](const char* file) { return readPrinterInfo(file, name, info); });
}

int StatusManager::saveStatusToFile(const char* name, PRINTER_STATUS* status)
{
    if (!name || !status)
        return -1;
    return locked(Access::Write, -1,
                  [&](const char* file) { return writeStatus(file, name, status); });
}

int StatusManager::getStatusFromFile(const char* name, PRINTER_STATUS* status)
{
    if (!name || !status)
        return -1;
    return locked(Access::Read, -1,
                  [&](const char* file) { return readStatus(file, name, status); });
}

int StatusManager::savePrinterToFile(Printer_struct* printer)
{
    if (!printer)
        return -1;
    return locked(Access::Write, -1, [&](const char* file) { return writePrinter(file, printer); });
}

int StatusManager::savePrintersToFile(QList<Printer_struct> printers)
{
    return locked(Access::Write, -1, [&](const char* file) {
        if (removePrinters(file) != 0)
            return -1;
        for (const Printer_struct& printer : printers) {
            Printer_struct one = printer;
            if (writePrinter(file, &one) != 0)
                return -1;
        }
        return 0;
    });
}

int StatusManager::getPrintersFromFile(int (*callback)(void* data, Printer_struct* printer),
                                       void* data)
{
    QList<Printer_struct> printers;
    // An absent file holds no printers.
    const int rc
        = locked(Access::Read, 0, [&](const char* file) { return readPrinters(file, &printers); });
    if (rc != 0)
        return rc;
    if (callback) {
        for (Printer_struct& printer : printers)
            callback(data, &printer);
    }
    return 0;
}

int StatusManager::clearPrintersFromFile()
{
    return locked(Access::Write, -1, [](const char* file) { return removePrinters(file); });
}

int StatusManager::clearFile()
{
    return locked(Access::Write, -1, [](const char* file) { return clear(file); });
}
