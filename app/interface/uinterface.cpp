// The interface object: owns the worker thread, relays commands one way and
// results the other.
#include "app/interface/uinterface.h"

#include "app/interface/commands.h"
#include "app/interface/worker.h"

UInterface* gUInterface = nullptr;

UInterface::UInterface(QObject* parent) : QObject(parent), worker(nullptr)
{
    // The poller starts only once the relay below is connected: a first
    // scan that ends at once (no printer, a scheduler that is down) would
    // otherwise publish its list to nobody, and the next comes a scan
    // period later.
    worker = new Worker(nullptr, Worker::Start::Later);
    worker->moveToThread(&workerThread);
    connect(&workerThread, &QThread::finished, worker, &QObject::deleteLater);
    connect(this, &UInterface::cmdToWorker, worker, &Worker::cmdFromUi);
    // Signal to signal: queued into the GUI thread whenever the worker or
    // the status thread emits.
    connect(worker, &Worker::cmdResult, this, &UInterface::cmdResult);
    worker->startPolling();
    workerThread.start();
}

UInterface::~UInterface()
{
    cancel_work();
    workerThread.quit();
    // The worker is deleted in its thread as that thread finishes, which
    // stops the status thread; the wait returns after all of it.
    workerThread.wait();
}

void UInterface::setCmd(int cmd, const QString& printer_name, QVariant data)
{
    emit cmdToWorker(cmd, printer_name, data);
}

void UInterface::setCmdCurrent(int cmd, QVariant data)
{
    setCmd(cmd, currentPrinter, data);
}

void UInterface::setcurrentPrinter(const QString& printer)
{
    currentPrinter = printer;
    emit cmdToWorker(CmdCurrentPrinter, currentPrinter, QVariant());
}

void UInterface::cancel_work()
{
    if (worker)
        worker->cancel();
}
