// The second that the status-file threads count in: their 1-second ticks
// and 6-second pauses. A test may shorten it; nothing else changes it.
#pragma once

#include <atomic>

extern std::atomic<unsigned long> status_second_us;  // 1,000,000

// Sleeps `seconds` of those seconds in the calling thread.
void status_sleep_seconds(int seconds);

struct PrinterStatus_struct;
// The parsed form of the all-0xFF block: what a failed query leaves.
void set_not_read(PrinterStatus_struct* status);
