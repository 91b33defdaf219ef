// A thread's stop request as every wait of that thread can see it: an
// atomic flag for checks between steps, a condition that ends sleeps, and a
// descriptor that turns readable for waits on descriptors (poll, select).
// The owner requests; the thread's loop clears it as it leaves.
#pragma once

#include <QMutex>
#include <QWaitCondition>

#include <atomic>
#include <chrono>

class StopSignal {
public:
    StopSignal();
    ~StopSignal();

    // Sets the flag and wakes every sleep and descriptor wait on it.
    void request();
    // The loop's acknowledgement: flag clear, descriptor quiet again.
    void clear();
    bool requested() const { return flag_.load(); }

    // Sleeps for `duration` unless a stop is requested first; false when
    // stopped (at once when a stop was already requested).
    bool sleepFor(std::chrono::microseconds duration) const;

    // Readable while a stop is requested; -1 when none could be made (then
    // only the flag and the sleeps work).
    int fd() const { return fd_; }

    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

private:
    std::atomic<bool> flag_ {false};
    mutable QMutex mutex_;
    mutable QWaitCondition woken_;
    int fd_;
};

// How a descriptor wait that a stop may end came out.
enum class StopWait { Ready, TimedOut, Stopped, Failed };

// Waits until `fd` has one of `events` (or an error), the stop is
// requested, or timeoutMs has passed (-1: no limit). A null stop never
// ends it. Without a stop descriptor the wait runs in short slices and
// looks at the flag between them, so a stop still ends it promptly.
StopWait wait_for_fd(int fd, short events, const StopSignal* stop, int timeoutMs);
