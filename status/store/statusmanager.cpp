// The locked operations on the shared status file: take the lock within a
// bounded wait, check the file and copy it privately, run one inner
// operation on the copy, put a written copy in place of the file, release
// the lock. Callbacks of the list reader run only after the release.
#include "status/store/statusmanager.h"

#include "status/store/status_copy.h"

#include <ctime>
#include <unistd.h>

namespace {
long long now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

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

StatusManager::StatusManager() = default;

int StatusManager::lockStatusFile()
{
    const long long deadline = now_ms() + (status_lock_wait_ms > 0 ? status_lock_wait_ms : 0);
    useconds_t pause = 1000;
    for (;;) {
        int rc = trylock(status_lock_file);
        if (rc == 0)
            return 0;
        if (rc != -1 || now_ms() >= deadline)
            return -1;  // cannot open the lock file, or held too long elsewhere
        usleep(pause);
        if (pause < 20000)
            pause *= 2;
    }
}

int StatusManager::savePrinterInfoToFile(const char* name, PrinterInfo_struct* info)
{
    if (!name || !info || lockStatusFile() != 0)
        return -1;
    Held held(this);
    StatusCopy copy;
    if (copy.open(status_file, true) != 0 || writePrinterInfo(copy.path(), name, info) != 0)
        return -1;
    return copy.commit();
}

int StatusManager::getPrinterInfoFromFile(const char* name, PrinterInfo_struct* info)
{
    if (!name || !info || lockStatusFile() != 0)
        return -1;
    Held held(this);
    StatusCopy copy;
    if (copy.open(status_file, false) != 0)
        return -1;
    return readPrinterInfo(copy.path(), name, info);
}

int StatusManager::saveStatusToFile(const char* name, PRINTER_STATUS* status)
{
    if (!name || !status || lockStatusFile() != 0)
        return -1;
    Held held(this);
    StatusCopy copy;
    if (copy.open(status_file, true) != 0 || writeStatus(copy.path(), name, status) != 0)
        return -1;
    return copy.commit();
}

int StatusManager::getStatusFromFile(const char* name, PRINTER_STATUS* status)
{
    if (!name || !status || lockStatusFile() != 0)
        return -1;
    Held held(this);
    StatusCopy copy;
    if (copy.open(status_file, false) != 0)
        return -1;
    return readStatus(copy.path(), name, status);
}

int StatusManager::savePrinterToFile(Printer_struct* printer)
{
    if (!printer || lockStatusFile() != 0)
        return -1;
    Held held(this);
    StatusCopy copy;
    if (copy.open(status_file, true) != 0 || writePrinter(copy.path(), printer) != 0)
        return -1;
    return copy.commit();
}

int StatusManager::savePrintersToFile(QList<Printer_struct> printers)
{
    if (lockStatusFile() != 0)
        return -1;
    Held held(this);
    StatusCopy copy;
    if (copy.open(status_file, true) != 0 || removePrinters(copy.path()) != 0)
        return -1;
    for (const Printer_struct& printer : printers) {
        Printer_struct one = printer;
        if (writePrinter(copy.path(), &one) != 0)
            return -1;
    }
    return copy.commit();
}

int StatusManager::getPrintersFromFile(int (*callback)(void* data, Printer_struct* printer),
                                       void* data)
{
    QList<Printer_struct> printers;
    if (lockStatusFile() != 0)
        return -1;
    {
        Held held(this);
        StatusCopy copy;
        int rc = copy.open(status_file, false);
        if (rc < 0)
            return -1;
        if (rc == 0)
            readPrinters(copy.path(), &printers);
    }
    if (callback) {
        for (Printer_struct& printer : printers)
            callback(data, &printer);
    }
    return 0;
}

int StatusManager::clearPrintersFromFile()
{
    if (lockStatusFile() != 0)
        return -1;
    Held held(this);
    StatusCopy copy;
    if (copy.open(status_file, true) != 0 || removePrinters(copy.path()) != 0)
        return -1;
    return copy.commit();
}

int StatusManager::clearFile()
{
    if (lockStatusFile() != 0)
        return -1;
    Held held(this);
    StatusCopy copy;
    if (copy.open(status_file, true) != 0 || clear(copy.path()) != 0)
        return -1;
    return copy.commit();
}
