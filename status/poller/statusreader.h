// The status threads' base on the tray's path: the supported CUPS printers,
// read once at construction and published, and a loop that calls poll()
// once per tick with a counter from 0 to 60.
#pragma once

#include "status/query/printer_list.h"
#include "status/records/records.h"
#include "status/threads/stoppable_thread.h"

#include <QList>
#include <QMutex>
#include <QString>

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

    // Guards what the subclasses publish; the printer list has its own.
    QMutex mutex;
    int tick = 0;
    QList<Printer_struct> printers;
    PrinterList current_list;
    const unsigned long tickMicroseconds;
};
