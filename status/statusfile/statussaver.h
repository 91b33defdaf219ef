// The status saver service: keeps every supported printer's status in the
// shared status file. StatusSaver lists the printers every six ticks,
// saves the list and hands each group of queues that share a device URI
// to a thread of its own (SingelStatusThread, whose StatusObject asks the
// device once and saves every queue of the group). StatusSaverThread is a
// second writer that works the published list one printer at a time.
#pragma once

#include "status/records/records.h"
#include "status/threads/stoppable_thread.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>

class StatusObject : public QObject {
    Q_OBJECT
public:
    // `busy` is cleared when a request is done; `stopping` ends device waits.
    StatusObject(std::atomic<bool>* busy, const std::atomic<bool>* stopping);

public slots:
    void update_status(QList<Printer_struct> printerlist);

private:
    std::atomic<bool>* busy;
    const std::atomic<bool>* stopping;
};

class SingelStatusThread : public QThread {
    Q_OBJECT
public:
    explicit SingelStatusThread(QObject* parent = nullptr);
    // Quits the event loop and joins before its object goes.
    ~SingelStatusThread() override;

    // Queues one request for the group unless the previous one still runs
    // (a silent device must not pile up requests); true when queued.
    bool get_status();

    QList<Printer_struct> printerlist;

signals:
    void update_status(QList<Printer_struct> printerlist);

private:
    std::atomic<bool> busy {false};
    std::atomic<bool> stopping {false};
    StatusObject object;
};

class StatusSaver : public StoppableThread {
    Q_OBJECT
public:
    explicit StatusSaver(QObject* parent = nullptr);
    // Stops its StatusSaverThread children, its own loop, then the
    // per-device threads.
    ~StatusSaver() override;

    void add_printer(Printer_struct* printer);
    static int printer_callback(void* data, Printer_struct* printer);

    // A copy of the published list, under the mutex.
    QList<Printer_struct> printer_list();
    int thread_count() const;  // per-device threads, for observers

public slots:
    // Saves the status a device id carries for a printer of the published
    // list; names not in the list are ignored.
    void set_device_id(const QString& printer, const QString& device_id);

protected:
    void run() override;
    virtual void poll();
    void pass();

    QMutex mutex;
    int tick = 0;
    QList<Printer_struct> cupsList;
    QList<Printer_struct> printerList;
    QList<SingelStatusThread*> threads;
    std::atomic<int> threadCount {0};

    friend class StatusSaverThread;
};

class StatusSaverThread : public StoppableThread {
    Q_OBJECT
public:
    // Empties the status file at once.
    explicit StatusSaverThread(QObject* parent = nullptr);
    ~StatusSaverThread() override;

protected:
    void run() override;
};
