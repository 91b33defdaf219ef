// The stop-and-join idiom and the loops every status thread runs.
#include "status/threads/stoppable_thread.h"

namespace {
constexpr int kLastTick = 60;
}

StoppableThread::StoppableThread(QObject* parent) : QThread(parent) { }

StoppableThread::~StoppableThread()
{
    // Joins before QThread's destructor runs, since destroying a running QThread aborts the
    // program.
    stopAndJoin();
}

void StoppableThread::requestStop()
{
    stop.request();
    quit();  // ends exec(); a quit before exec() makes exec() return at once
}

void StoppableThread::stopAndJoin()
{
    requestStop();
    wait();
}

void StoppableThread::runTicks(int& tick, std::chrono::microseconds tickLength,
                               const std::function<void()>& body)
{
    while (!stopRequested()) {
        body();
        // Wraps after 60, so tick takes 61 values, and body() sees the value from before it
        // advances.
        tick = tick == kLastTick ? 0 : tick + 1;
        // A stop during the sleep leaves the loop without another call of body().
        if (!sleepUnlessStopped(tickLength))
            break;
    }
    acknowledgeStop();
}

void StoppableThread::runEvery(std::chrono::microseconds pause, const std::function<void()>& body,
                               const std::function<void()>& last)
{
    while (!stopRequested()) {
        body();
        if (!sleepUnlessStopped(pause))
            break;
    }
    // Runs even when a stop cut the sleep short, and always before the request is cleared.
    if (last)
        last();
    acknowledgeStop();
}

void StoppableThread::runEventLoop()
{
    if (!stopRequested())
        exec();
    // Clearing the request on the way out lets the thread be started again with a quiet signal.
    acknowledgeStop();
}
