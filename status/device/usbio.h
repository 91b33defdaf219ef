// The device of a printer on USB. It finds the device by the serial number
// in its CUPS device URI and coordinates with the other users of the same
// printer before it touches it: a queue printing a job is left alone, the
// USB lock file and the process-wide USB mutex keep monitor processes and
// threads apart, and the scanner lock and info files keep it off a device
// that the scanner back end is scanning with.
#pragma once

#include "status/device/deviceio.h"
#include "status/log/filelocker.h"

#include <QMutex>
#include <QString>

class UsbApi;

// One user of USB per process at a time; held from open to close.
extern QMutex usb_access_mutex;
// The bus number and device address last read from the scanner info file.
extern int sane_locked_bus;
extern int sane_locked_address;

// Reads the scanner info file: true when both its bus number and its device
// address are non-zero.
bool get_locked_sane_scanner(int& address, int& bus);
// The scanner back end's URI of the device it holds: 1 with `uri` set while
// the scanner lock is held and the info file names a URI, else 0.
int get_sane_device_uri(QString& uri);

class UsbIO : public DeviceIO {
public:
    UsbIO();
    ~UsbIO() override;  // does not close: callers close first

    int type() override;
    int close() override;
    int write(char* buffer, int length) override;
    int read(char* buffer, int length) override;
    int getDeviceId(char* buffer, int length) override;
    int write_bulk(char* buffer, int length) override;
    int read_bulk(char* buffer, int length) override;
    int resolvePrinterUrl(Printer_struct* printer) override;
    int queryDeviceId(char* buffer, int length) override;
    int getScanInterface() override;
    int open(int interface) override;
    int resolveUrl(const char* uri) override;
    bool isConnected() override;
    const char* getConnectTo() override;

    // The locked part of open.
    int open_device(int interface, bool claim);

    // How long open waits for the USB lock file and for the USB mutex
    // before it gives up with usb_error_usb_locked (default 30000 ms).
    void setLockWaitMs(int ms) { lockWaitMs = ms; }

    UsbIO(const UsbIO&) = delete;
    UsbIO& operator=(const UsbIO&) = delete;

protected:
    bool isOpen;
    UsbApi* api;
    int32_t bus;
    int32_t address;
    char serial[256];
    QString printerName;
    FileLocker scanLocker;
    FileLocker stmLocker;

private:
    // Waits in short tries for the lock file or the mutex; false when the
    // wait limit passes, the stop flag is set or the file cannot be opened.
    bool waitForLockFile();
    bool waitForUsbMutex();

    int lockWaitMs;
    char connectTo[16];
};
