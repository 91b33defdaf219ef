// UsbIO: opening and closing under the three locks, and the operations
// that pass through to the open device.
#include "status/device/usbio.h"

#include "status/cups/cupsquery.h"
#include "status/device/usbapi.h"
#include "status/log/tqlog.h"
#include "status/shell/printer_printing.h"
#include "status/records/status_codes.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

// UsbIO opens a USB printer only after three steps in order: the CUPS queue is not printing a job,
// the USB lock file is taken, and the process-wide usb_access_mutex is taken; then the scanner
// lock is tried. The locks held after a successful open stay held until close, and each failed
// step releases what was taken. Reads and writes reach UsbApi only while isOpen is set.
QMutex usb_access_mutex;
// Filled by open_device's call to get_locked_sane_scanner, so they hold the last values read by
// any UsbIO.
int sane_locked_bus = 0;
int sane_locked_address = 0;

namespace {
constexpr int kDefaultLockWaitMs = 30000;
constexpr int kLockTryMs = 10;

using Clock = std::chrono::steady_clock;
}  // namespace

UsbIO::UsbIO()
    : isOpen(false), api(new UsbApi), bus(-1), address(-1), lockWaitMs(kDefaultLockWaitMs)
{
    // serial stays empty until resolveUrl finds one, and getScanInterface finds no device while it
    // is empty.
    memset(serial, 0, sizeof(serial));
    connectTo[0] = '\0';
}

UsbIO::~UsbIO()
{
    delete api;
}

int UsbIO::type()
{
    return 1;
}

bool UsbIO::waitForLockFile()
{
    const auto end = Clock::now() + std::chrono::milliseconds(lockWaitMs);
    for (;;) {
        int rc = stmLocker.trylock(lock_stm_file);
        if (rc == 0)
            return true;
        // Only -1 (held elsewhere) keeps waiting; -2 (cannot open) fails at once.
        if (rc != -1 || stopRequested() || Clock::now() >= end)
            return false;
        const std::chrono::milliseconds pause(kLockTryMs);
        if (stopSignal())
            stopSignal()->sleepFor(pause);  // returns at once on a stop
        else
            std::this_thread::sleep_for(pause);
    }
}

bool UsbIO::waitForUsbMutex()
{
    const auto end = Clock::now() + std::chrono::milliseconds(lockWaitMs);
    for (;;) {
        // tryLock itself waits up to 10 ms, so the loop does not spin; a 30000 ms limit gives
        // about 3000 tries.
        if (usb_access_mutex.tryLock(kLockTryMs))
            return true;
        if (stopRequested() || Clock::now() >= end)
            return false;
    }
}

int UsbIO::open(int interface)
{
    // A negative interface opens the device to look at it without claiming an interface.
    bool claim = interface >= 0;
    if (cups_get_printer_status(url)) {
        if (printer_is_printing(printerName))
            return usb_error_printing;
        claim = false;  // processing without a listed job: look, do not claim
    }
    // The printing check comes before any lock, so a busy queue returns usb_error_printing with
    // nothing to release.
    if (!waitForLockFile())
        return usb_error_usb_locked;
    int rc = open_device(interface, claim);
    if (rc != 0) {
        isOpen = false;
        // open_device releases the mutex itself on each failure; the scanner lock may already be
        // held by then, and unlocking one not held returns at once.
        scanLocker.unlock();
        stmLocker.unlock();
        return rc;
    }
    isOpen = true;
    return 0;
}

int UsbIO::open_device(int interface, bool claim)
{
    if (!waitForUsbMutex())
        return usb_error_usb_locked;
    int rc = api->init();
    if (rc != 0) {
        usb_access_mutex.unlock();
        return rc;
    }
    rc = api->open(-1, -1, serial);
    if (rc != 0) {
        api->exit();
        usb_access_mutex.unlock();
        return rc;
    }
    api->getDeviceAddress(&address, &bus);

    // A failed try alone does not stop the open; the address and bus just read are compared with
    // the scanner info file.
    if (scanLocker.trylock(lock_scan_file) != 0) {
        // The scanner back end is busy; only a scan of this very device
        // keeps us off it.
        if (get_locked_sane_scanner(sane_locked_address, sane_locked_bus)
            && sane_locked_address == address && sane_locked_bus == bus) {
            tqlog("usb locked by sane bus:%d ,address:%d", bus, address);
            tqlog("\n");
            api->close();
            api->exit();
            usb_access_mutex.unlock();
            return usb_error_scanning;
        }
    }

    if (claim) {
        rc = api->config(interface);
        if (rc != 0) {
            api->close();
            api->exit();
            usb_access_mutex.unlock();
            return rc;
        }
    }
    return 0;
}

int UsbIO::close()
{
    if (!isOpen)
        return 0;
    isOpen = false;
    api->close();
    api->exit();
    usb_access_mutex.unlock();
    scanLocker.unlock();
    stmLocker.unlock();
    return 0;
}

int UsbIO::write(char* buffer, int length)
{
    return isOpen ? api->write(buffer, length) : -1;
}

int UsbIO::read(char* buffer, int length)
{
    return isOpen ? api->read(buffer, length) : -1;
}

int UsbIO::getDeviceId(char* buffer, int length)
{
    return isOpen ? api->getDeviceId(buffer, length) : -1;
}

int UsbIO::write_bulk(char* buffer, int length)
{
    return isOpen ? api->write_bulk(buffer, length) : -1;
}

int UsbIO::read_bulk(char* buffer, int length)
{
    return isOpen ? api->read_bulk(buffer, length) : -1;
}

int UsbIO::resolvePrinterUrl(Printer_struct* printer)
{
    if (!printer)
        return -1;
    printerName
        = QString::fromLatin1(printer->name, int(strnlen(printer->name, sizeof(printer->name))));
    return resolveUrl(printer->deviceUri);
}

int UsbIO::queryDeviceId(char* buffer, int length)
{
    int rc = open(-1);
    if (rc != 0)
        return rc;
    // Calls UsbApi directly because open has just succeeded; the device is closed whatever the
    // result.
    rc = api->getDeviceId(buffer, length);
    close();
    return rc;
}

int UsbIO::getScanInterface()
{
    // Takes only the USB mutex: neither the CUPS check nor the lock files guard this search, and
    // the serial from resolveUrl picks the device.
    if (!waitForUsbMutex())
        return -1;
    int index = -1;
    if (api->init() == 0) {
        index = api->getScanInterface(-1, -1, serial);
        api->exit();
    }
    usb_access_mutex.unlock();
    return index;
}

bool UsbIO::isConnected()
{
    if (open(-1) != 0)
        return false;
    close();
    return true;
}

const char* UsbIO::getConnectTo()
{
    if (open(-1) != 0) {
        address = -1;
        connectTo[0] = '\0';
        return connectTo;
    }
    api->getDeviceAddress(&address, nullptr);
    close();
    // Address 5 gives "USB005"; the text lives in connectTo, so the pointer stays valid until the
    // next call.
    snprintf(connectTo, sizeof(connectTo), "USB%03d", address);
    return connectTo;
}
