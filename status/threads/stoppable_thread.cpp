// The stop handshake shared by the thread classes.
#include "status/threads/stoppable_thread.h"

StoppableThread::StoppableThread(QObject* parent) : QThread(parent) { }

StoppableThread::~StoppableThread()
{
    stopAndJoin();
}

void StoppableThread::requestStop()
{
    stop.store(true);
}

bool StoppableThread::stopRequested() const
{
    return stop.load();
}

void StoppableThread::acknowledgeStop()
{
    stop.store(false);
}

const std::atomic<bool>* StoppableThread::stopFlag() const
{
    return &stop;
}

void StoppableThread::stopAndJoin()
{
    requestStop();
    while (isRunning() && stop.load())
        QThread::msleep(1);
    // The loop has left; join so the thread has really ended before the
    // caller frees what it used.
    wait();
}
