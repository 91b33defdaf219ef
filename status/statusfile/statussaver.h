// The status saver service: keeps every supported printer's status in the
// shared status file. StatusSaver lists the printers every six ticks,
// saves the list and hands each group of queues that share a device URI
// to a thread of its own (SingelStatusThread, whose StatusObject asks the
// device once and saves every queue of the group). StatusSaverThread is a
// second writer that works the published list one printer at a time.
#pragma once

#include "status/query/printer_list.h"
#include "status/records/records.h"
#include "status/statusfile/thread_owners.h"
#include "status/threads/stoppable_thread.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>

struct PrinterQuery;

// What the service saves for a printer after a query of its device: its
// record with isConnected (the query succeeded) and status (the query's
// result), and the parsed status.
PrinterInfo_struct info_to_save(const Printer_struct& printer, const PrinterQuery& query);

class StatusObject : public QObject {
    Q_OBJECT
public:
    // `busy` is cleared when a request is done; `stop` ends device and
    // status-lock waits.
    StatusObject(std::atomic<bool>* busy, const StopSignal* stop);

public slots:
    void update_status(QList<Printer_struct> printerlist);

private:
    std::atomic<bool>* busy;
    const StopSignal* stop;
};

class SingelStatusThread : public StoppableThread {
    Q_OBJECT
public:
    explicit SingelStatusThread(QObject* parent = nullptr);
    // Stops the event loop (and a device wait in progress) and joins.
    ~SingelStatusThread() override;

    // Queues one request for the group unless the previous one still runs
    // (a silent device must not pile up requests); true when queued.
    bool get_status();

    QList<Printer_struct> printerlist;

signals:
    void update_status(QList<Printer_struct> printerlist);

protected:
    void run() override;

private:
    std::atomic<bool> busy {false};
    StatusObject object;
};

class StatusSaver : public StoppableThread, public PrinterListOwner {
    Q_OBJECT
public:
    explicit StatusSaver(QObject* parent = nullptr);
    // Stops the service (stopAndJoin), then its StatusSaverThread
    // children all at once, and clears the file once after them, so the
    // last clear comes after every other write.
    ~StatusSaver() override;

    // Stops its own loop, then stops and deletes the per-device threads,
    // so no request of a pass is still running; a restart makes new ones.
    void stopAndJoin() override;

    void add_printer(Printer_struct* printer);
    static int printer_callback(void* data, Printer_struct* printer);

    // A copy of the published list.
    QList<Printer_struct> printer_list() override;
    int thread_count() const;  // per-device threads, for observers

public slots:
    // Saves the status a device id carries for a printer of the published
    // list; names not in the list are ignored.
    void set_device_id(const QString& printer, const QString& device_id);

protected:
    void run() override;
    virtual void poll();
    void pass();

    int tick = 0;
    QList<Printer_struct> cupsList;
    PrinterList printerList;
    QList<SingelStatusThread*> threads;
    std::atomic<int> threadCount {0};
};

class StatusSaverThread : public StoppableThread {
    Q_OBJECT
public:
    // Empties the status file at once. It serves `parent` when that is a
    // saver; otherwise its loop ends at once. The loop empties the file
    // as it ends (clear_status_file_last).
    explicit StatusSaverThread(QObject* parent = nullptr);
    ~StatusSaverThread() override;

    // Asks the loop to stop without joining it, and leaves its last clear
    // to the caller, who joins and then clears once for all its writers.
    // True when the loop was going to clear.
    bool requestStopLeavingClear();

protected:
    void run() override;

private:
    PrinterListOwner* saver;
    std::atomic<bool> clearsLast {true};
};

// The clear that ends the sequential writers. It runs after the stop, so
// it waits up to 1 s of its own for the lock, whatever the stop; when it
// fails and the file still holds records, it logs "status file not
// cleared:" with the path.
void clear_status_file_last();
