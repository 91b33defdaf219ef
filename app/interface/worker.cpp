// The worker: forwards each published printer list as a command result.
#include "app/interface/worker.h"

#include "app/interface/commands.h"
#include "status/records/record_metatypes.h"
#include "status/poller/watcher.h"

Worker::Worker(QObject* parent, Start start) : QObject(parent), watcher(nullptr)
{
    register_record_metatypes();
    watcher = new Watcher(this);
    // Direct: the slot runs in the status thread right after each scan.
    connect(watcher, &Watcher::update_printerinfo_list, this, &Worker::update_printerlist,
            Qt::DirectConnection);
    if (start == Start::Now)
        startPolling();
}

void Worker::startPolling()
{
    watcher->start();
}

Worker::~Worker()
{
    // Stops and joins the status thread before anything else goes.
    delete watcher;
    watcher = nullptr;
}

void Worker::cancel() { }

void Worker::update_printerlist()
{
    QList<PrinterInfo_struct> list;
    watcher->get_printerinfo_list(list);
    emit cmdResult(CmdPrinterList, 0, QVariant::fromValue(list));
}

void Worker::cmdFromUi(int cmd, const QString&, QVariant)
{
    if (cmd == CmdPrinterList)
        update_printerlist();
}
