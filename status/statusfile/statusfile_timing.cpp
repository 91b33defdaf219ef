// The status-file threads' clock.
#include "status/statusfile/statusfile_timing.h"

// Defines the adjustable second length; status_seconds multiplies a count by its current value.
std::atomic<unsigned long> status_second_us {1000000};

std::chrono::microseconds status_seconds(int seconds)
{
    return std::chrono::microseconds(static_cast<long long>(seconds) * status_second_us.load());
}
