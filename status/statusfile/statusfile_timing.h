// The second that the status-file threads count in: their 1-second ticks
// and 6-second pauses. A test may shorten it; nothing else changes it.
#pragma once

#include <atomic>
#include <chrono>

extern std::atomic<unsigned long> status_second_us;  // 1,000,000

// `seconds` of those seconds.
std::chrono::microseconds status_seconds(int seconds);
