// The current-printer status thread: every six seconds it asks the printer
// its owner selected for its raw status block and saves the block in the
// shared status file for other processes.
#pragma once

#include "status/cups/cupsquery.h"
#include "status/records/records.h"
#include "status/store/statusmanager.h"
#include "status/threads/stoppable_thread.h"

#include <QList>
#include <QMutex>
#include <QString>

class DeviceManager;

class StatusThread : public StoppableThread {
    Q_OBJECT
public:
    explicit StatusThread(QObject* parent = nullptr);
    ~StatusThread() override;  // stops and joins a running thread

    bool stop();  // requests the stop; true
    static int printer_callback(void* data, Printer_struct* printer);

public slots:
    void set_current_printer(QString printer);
    bool is_locked_get_status();

protected:
    void run() override;

private:
    void query(const Printer_struct& printer);

    QList<Printer_struct> printers;
    QList<QString> printer_names;
    bool pending = false;
    DeviceManager* deviceManager;
    CupsManager cupsManager;
    StatusManager statusManager;
    QString current_printer;
    QMutex mutex;
    PRINTER_STATUS status;
};
