// The one thread idiom of the status service. The owner asks the thread to
// stop (requestStop), which wakes every wait of the loop at once: its
// sleeps, the waits of the devices it hands stopSignal() to, and an event
// loop; then it joins (wait()). Only then does the owner free what the loop
// uses. stopAndJoin() does both; every thread class calls it first in its
// destructor. A loop clears the request as it leaves (acknowledgeStop).
#pragma once

#include "status/threads/stop_signal.h"

#include <QString>
#include <QThread>

#include <chrono>
#include <functional>

class StoppableThread : public QThread {
    Q_OBJECT
public:
    explicit StoppableThread(QObject* parent = nullptr);
    // Stops and joins as a last resort; a subclass has done so already.
    ~StoppableThread() override;

    // Sets the request, wakes the loop's waits and ends an event loop.
    void requestStop();
    bool stopRequested() const { return stop.requested(); }
    // requestStop(), then joins. Returns at once for a thread that was
    // never started or has finished. An owner of further threads that serve
    // its loop stops them here too.
    virtual void stopAndJoin();
    // For the devices the loop uses: their waits end on the request.
    const StopSignal* stopSignal() const { return &stop; }

protected:
    // Called by the loop as it leaves: clears the request.
    void acknowledgeStop() { stop.clear(); }
    // Sleeps unless a stop is requested; false when stopped.
    bool sleepUnlessStopped(std::chrono::microseconds duration) const
    {
        return stop.sleepFor(duration);
    }

    // The tick loop: body(), then tick advances 0, 1, ..., 60, 0, ...,
    // then one tick's sleep, until a stop is requested; a request made
    // before the start ends it at once. Acknowledges on the way out.
    void runTicks(int& tick, std::chrono::microseconds tickLength,
                  const std::function<void()>& body);
    // The pause loop: body(), then the pause, until a stop is requested;
    // acknowledges on the way out, after `last` when given.
    void runEvery(std::chrono::microseconds pause, const std::function<void()>& body,
                  const std::function<void()>& last = nullptr);
    // An event loop until the stop; acknowledges on the way out.
    void runEventLoop();

    // Deletes, so stops and joins, the direct children of class T. An owner
    // whose children call it calls this in its own destructor: ~QObject
    // would delete them only after the owner's parts are gone.
    template <class T> void deleteChildThreads()
    {
        for (T* child : findChildren<T*>(QString(), Qt::FindDirectChildrenOnly))
            delete child;
    }

private:
    StopSignal stop;
};
