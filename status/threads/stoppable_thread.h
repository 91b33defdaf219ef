// The stop idiom of every thread class: an atomic stop flag that the
// thread's loop polls and clears as its acknowledgement, and stopAndJoin(),
// which sets the flag, waits for the acknowledgement while the thread runs
// and then joins it. A thread class calls stopAndJoin() first in its
// destructor, before it frees anything its loop uses; ~QThread must never
// meet a thread that is still finishing.
#pragma once

#include <QThread>

#include <atomic>

class StoppableThread : public QThread {
    Q_OBJECT
public:
    explicit StoppableThread(QObject* parent = nullptr);
    // Stops and joins as a last resort; a subclass has done so already.
    ~StoppableThread() override;

    void requestStop();
    bool stopRequested() const;
    // Sets the flag, waits in 1 ms steps until the loop clears it (only
    // while the thread runs), then joins. Returns at once for a thread that
    // was never started or has finished.
    void stopAndJoin();
    // For devices whose waits should end when this thread is asked to stop.
    const std::atomic<bool>* stopFlag() const;

protected:
    // Called by the loop as it leaves: clears the flag.
    void acknowledgeStop();

private:
    std::atomic<bool> stop {false};
};
