// One thread per device: its event loop serves the group requests that
// the saver queues (StatusObject answers each).
#include "status/statusfile/statussaver.h"

#include "status/records/record_metatypes.h"

SingelStatusThread::SingelStatusThread(QObject* parent)
    : StoppableThread(parent), object(&busy, stopSignal())
{
    register_printer_list_metatype();
    connect(this, SIGNAL(update_status(QList<Printer_struct>)), &object,
            SLOT(update_status(QList<Printer_struct>)));
    object.moveToThread(this);
}

SingelStatusThread::~SingelStatusThread()
{
    stopAndJoin();
}

void SingelStatusThread::run()
{
    runEventLoop();
}

bool SingelStatusThread::get_status()
{
    if (printerlist.isEmpty())
        return false;
    bool expected = false;
    if (!busy.compare_exchange_strong(expected, true))
        return false;  // the last request for this device still runs
    emit update_status(printerlist);
    return true;
}
