// A clock for the command shell that does not sleep: every wait is recorded
// and moves its time on, so pacing and time limits show without waiting.
#pragma once

#include "status/device/kshell.h"

#include <cstdint>
#include <vector>

class RecordingClock : public KShellClock {
public:
    void sleepMs(int milliseconds) override
    {
        waits.push_back(milliseconds);
        now += milliseconds;
    }
    int64_t nowMs() override { return now; }

    std::vector<int> waits;
    int64_t now = 1000000;
};
