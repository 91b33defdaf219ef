// The stop request: flag, condition and an eventfd that stays readable
// while the request stands.
#include "status/threads/stop_signal.h"

#include <QMutexLocker>

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

StopSignal::StopSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) { }

StopSignal::~StopSignal()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void StopSignal::request()
{
    QMutexLocker lock(&mutex_);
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
        ssize_t n = ::read(fd_, &count, sizeof(count));
        (void)n;  // nothing to read when no request was made
    }
}

bool StopSignal::sleepFor(std::chrono::microseconds duration) const
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + duration;
    QMutexLocker lock(&mutex_);
    while (!flag_.load()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - Clock::now() + std::chrono::microseconds(999));
        if (left.count() <= 0)
            return true;
        woken_.wait(&mutex_, static_cast<unsigned long>(left.count()));
    }
    return false;
}
