// Pauses of 1 ms doubling up to 20 ms: short for a lock that is free again
// soon, few tries for one held long.
#include "status/store/lock_wait.h"

#include "status/threads/stop_signal.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <unistd.h>

namespace {
constexpr long long kLongestPauseUs = 20000;

long long now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}
}  // namespace

LockWait::LockWait(int limit_ms, const StopSignal* stop)
    : deadline_ms_(now_ms() + std::max(limit_ms, 0)), stop_(stop)
{ }

bool LockWait::pause()
{
    if (stop_ && stop_->requested())
        return false;
    const long long left_ms = deadline_ms_ - now_ms();
    if (left_ms <= 0)
        return false;
    const long long us = std::min(pause_us_, left_ms * 1000);
    pause_us_ = std::min(pause_us_ * 2, kLongestPauseUs);
    if (stop_)
        return stop_->sleepFor(std::chrono::microseconds(us));
    usleep(useconds_t(us));
    return true;
}
