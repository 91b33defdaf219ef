// The stop request: flag, condition and an eventfd that stays readable
// while the request stands.
#include "status/threads/stop_signal.h"

#include <QMutexLocker>

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

// If eventfd() fails, fd_ is -1 and only the flag and the condition work.
StopSignal::StopSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) { }

StopSignal::~StopSignal()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void StopSignal::request()
{
    QMutexLocker lock(&mutex_);
    // A repeated request returns early, so the counter is written once per request; doing this
    // under the mutex means a sleeper between its flag check and its wait cannot miss the wake.
    if (flag_.exchange(true))
        return;
    woken_.wakeAll();
    if (fd_ >= 0) {
        const uint64_t one = 1;
        ssize_t n = ::write(fd_, &one, sizeof(one));
        (void)n;  // a full counter is readable all the same
    }
}

void StopSignal::clear()
{
    QMutexLocker lock(&mutex_);
    flag_.store(false);
    if (fd_ >= 0) {
        uint64_t count;
        // Without EFD_SEMAPHORE the read resets the counter to 0, so poll() stops reporting the
        // descriptor as readable; the non-blocking flag keeps it from blocking when the counter is
        // already 0.
        ssize_t n = ::read(fd_, &count, sizeof(count));
        (void)n;  // nothing to read when no request was made
    }
}

bool StopSignal::sleepFor(std::chrono::microseconds duration) const
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + duration;
    QMutexLocker lock(&mutex_);
    // The flag is checked again after each wait, since a wait can return before its time.
    while (!flag_.load()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - Clock::now() + std::chrono::microseconds(999));
        if (left.count() <= 0)
            return true;
        woken_.wait(&mutex_, static_cast<unsigned long>(left.count()));
    }
    return false;
}

namespace {
// How long a wait without a stop descriptor goes before it looks at the flag.
constexpr int kSliceMs = 50;
}

StopWait wait_for_fd(int fd, short events, const StopSignal* stop, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const int stopFd = stop ? stop->fd() : -1;
    for (;;) {
        if (stop && stop->requested())
            return StopWait::Stopped;
        int left = -1;
        if (timeoutMs >= 0) {
            // Rounded up, and 0 once the end has passed.
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
            left = ms > 0 ? static_cast<int>(ms) : 0;
        }
        int slice = left;
        // Only a stop without a descriptor caps the slice, at 50 ms, so the flag is checked
        // between slices.
        if (stop && stopFd < 0 && (slice < 0 || slice > kSliceMs))
            slice = kSliceMs;
        pollfd waits[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
        // The stop descriptor's entry is left out of the poll when there is none.
        const int ready = ::poll(waits, stopFd >= 0 ? 2 : 1, slice);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return StopWait::Failed;
        }
        if (stopFd >= 0 && waits[1].revents != 0)
            return StopWait::Stopped;
        if (waits[0].revents & POLLNVAL)
            return StopWait::Failed;
        if (waits[0].revents != 0)
            return StopWait::Ready;
        // A timeout only when this slice was the whole of what was left: with 120 ms left the
        // slice is 50, so the loop checks the flag and polls again; once 0 is left, slice equals
        // left and the wait reports TimedOut.
        if (slice == left && left >= 0)
            return StopWait::TimedOut;
    }
}
