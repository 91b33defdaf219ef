// The abstract device every printer exchange goes through, and the abstract
// source of device objects. UsbIO and NetIO implement DeviceIO.
#pragma once

#include "status/records/records.h"
#include "status/threads/stop_signal.h"

class DeviceIO {
public:
    DeviceIO();
    virtual ~DeviceIO();

    virtual int type() = 0;  // 1 USB device, 2 network device
    virtual int close() = 0;
    virtual int write(char* buffer, int length) = 0;
    virtual int read(char* buffer, int length) = 0;
    virtual int getDeviceId(char* buffer, int length) = 0;
    virtual int write_bulk(char* buffer, int length) = 0;
    virtual int read_bulk(char* buffer, int length) = 0;
    virtual int openPrinter(Printer_struct* printer, int arg);
    virtual int resolvePrinterUrl(Printer_struct* printer);
    virtual bool isPrinterConnected(Printer_struct* printer);
    virtual const char* getPrinterConnectTo(Printer_struct* printer);
    virtual int queryPrinterDeviceId(Printer_struct* printer, char* buffer, int length);
    virtual int queryDeviceId(char* buffer, int length) = 0;
    virtual int getScanInterface() = 0;
    virtual int open(int arg) = 0;
    virtual int resolveUrl(const char* uri);
    virtual bool isConnected() = 0;
    virtual const char* getConnectTo() = 0;

    bool isSameDevice(Printer_struct* printer);

    // The owning thread's stop request: every wait of the device (a lock,
    // an SNMP answer) ends as soon as it is made. Null (the default) means
    // never asked to stop.
    void setStopSignal(const StopSignal* stop) { stop_ = stop; }
    const StopSignal* stopSignal() const { return stop_; }
    bool stopRequested() const { return stop_ && stop_->requested(); }

    DeviceIO(const DeviceIO&) = delete;
    DeviceIO& operator=(const DeviceIO&) = delete;

protected:
    char url[256];

private:
    const StopSignal* stop_ = nullptr;
};

class DeviceIOManager {
public:
    virtual ~DeviceIOManager();
    // The device for the printer, resolved for it. `stop` is the asking
    // thread's stop: the device gets it before anything is resolved.
    virtual DeviceIO* getDevice(Printer_struct* printer, const StopSignal* stop = nullptr) = 0;
};
