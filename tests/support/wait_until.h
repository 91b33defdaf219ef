// The one way tests wait for something observable (a counter, a log line,
// a file, a state read from /proc): poll a condition in short steps up to a
// limit. Tests never sleep a fixed time and hope.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace lume_test {

using Clock = std::chrono::steady_clock;

// Checks cond every `step` until it holds (true) or `limit` has passed
// (false; cond is checked once more at the end).
inline bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds limit,
                       std::chrono::milliseconds step = std::chrono::milliseconds(2))
{
    const Clock::time_point end = Clock::now() + limit;
    while (!cond()) {
        if (Clock::now() >= end)
            return cond();
        std::this_thread::sleep_for(step);
    }
    return true;
}

// Milliseconds since `start`.
inline long long ms_since(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace lume_test
