// The status threads' base: the supported CUPS printers, read once at
// construction and published under a mutex, and a loop that calls poll()
// once per tick with a counter from 0 to 60. CurrentStatusReader follows
// one selected printer and asks it for its status on every tick.
#pragma once

#include "status/records/records.h"
#include "status/threads/stoppable_thread.h"

#include <QList>
#include <QMutex>
#include <QString>

class DeviceIO;

class StatusReader : public StoppableThread {
    Q_OBJECT
public:
    explicit StatusReader(QObject* parent = nullptr);
    ~StatusReader() override;

    // Reads the supported CUPS printers into printers and publishes them.
    void get_printer_list();
    void setPrinters(Printer_struct* printer);
    static int printer_callback(void* context, Printer_struct* printer);

    // Index of the first published printer named exactly `name`, its record
    // copied out; -1 and a zeroed record when there is none. Any thread.
    int get_printer_from_current_list(const QString& name, Printer_struct& printer);
    // Reads the list again and copies it out; only while the thread is not
    // running.
    int get_printers(QList<Printer_struct>& list);

    static int printer_compare(const Printer_struct* a, const Printer_struct* b);
    static int printerlist_compare(QList<Printer_struct>& a, QList<Printer_struct>& b);

    // Test seam: the tick length (default 3 s) and the scan period in ticks
    // (default 6) for objects constructed afterwards.
    static void setTiming(unsigned long tickMicroseconds, int scanEveryTicks);
    static unsigned long defaultTickMicroseconds();
    static int defaultScanTicks();

protected:
    void run() override;
    virtual void poll();

    // A new device object for the printer whose waits end when this thread
    // is asked to stop; null when none can be made.
    DeviceIO* create_device(Printer_struct* printer);
    // Closes (freeing any USB lock) and deletes it.
    static void release_device(DeviceIO* device);

    QMutex mutex;
    int tick = 0;
    QList<Printer_struct> printers;
    QList<Printer_struct> current_list;
    const unsigned long tickMicroseconds;
};

class CurrentStatusReader : public StatusReader {
    Q_OBJECT
public:
    explicit CurrentStatusReader(QObject* parent = nullptr);
    ~CurrentStatusReader() override;

    void set_current_printer_info(PrinterInfo_struct* info);
    int get_current_printer_info(PrinterInfo_struct* info);

public slots:
    void set_current_printer(const QString& printer);

signals:
    void update_current_printer_status();
    void update_printerlist();

protected:
    void poll() override;
    virtual void on_poll(PrinterInfo_struct* info);

    QString current_printer;
    PrinterInfo_struct current_printer_info;
};

// Every field of the parsed status set to -1, as for a printer not read.
void reset_printer_status(PrinterStatus_struct* status);
