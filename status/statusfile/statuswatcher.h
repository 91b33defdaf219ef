// The status watcher: keeps the printer list current (from the CUPS queues,
// or from the shared status file when use_status_thread is false),
// follows one printer its owner selects and keeps that printer's last
// status, which reaches it from WatcherStatusThread, from its own query on
// every tick, or from a device id pushed through set_device_id.
#pragma once

#include "status/query/current_printer.h"
#include "status/query/device_handle.h"
#include "status/query/printer_list.h"
#include "status/records/records.h"
#include "status/statusfile/thread_owners.h"
#include "status/threads/stoppable_thread.h"

#include <QList>
#include <QString>

class WatcherStatusThread;

class StatusWatcher : public StoppableThread, public CurrentPrinterOwner {
    Q_OBJECT
public:
    // Reads the list once, in the constructing thread.
    explicit StatusWatcher(QObject* parent = nullptr);
    // Stops its query threads (the attached one and any other child)
    // first, then its own loop.
    ~StatusWatcher() override;

    static int printer_compare(const Printer_struct* a, const Printer_struct* b);
    static int printerlist_compare(QList<Printer_struct>& a, QList<Printer_struct>& b);
    void setPrinters(Printer_struct* printer);
    static int printer_callback(void* data, Printer_struct* printer);
    int read_printers_from_cups();
    int read_printers_from_file();
    void get_printer_list();
    int get_printers(QList<Printer_struct>* list);
    int get_printer_from_current_list(const QString& name, Printer_struct& printer) override;
    void set_current_printer_info(PrinterInfo_struct* info) override;
    int get_current_printer_info(PrinterInfo_struct* info);
    QString get_current_printer() override;

    // Takes the query thread (made with this watcher as its parent).
    void setStatusThread(WatcherStatusThread* thread);

public slots:
    void set_current_printer(QString printer);
    void set_device_id(QString printer, QString device_id);

signals:
    void update_current_printer_status();
    void update_printerlist();

protected:
    void run() override;
    virtual void poll();

    int tick = 0;
    WatcherStatusThread* statusThread = nullptr;
    QList<Printer_struct> printers;
    // The current printer and its info; the published list.
    CurrentPrinter current;
    PrinterList current_list;
};

class WatcherStatusThread : public StoppableThread {
    Q_OBJECT
public:
    // Serves `parent` when that is a watcher; otherwise it only idles.
    WatcherStatusThread(const QString& printer, QObject* parent);
    ~WatcherStatusThread() override;  // stops, joins, then frees the device

    // Asks the printer through the thread's device (made for the printer's
    // record when there is none) and hands a result to the watcher; with no
    // device nothing is stored.
    void work(PrinterInfo_struct* info);

protected:
    void run() override;

private:
    CurrentPrinterOwner* watcher;
    DeviceHandle device;
    QString printer;
};
