// A device that plays a script: the results of its writes and the bytes of
// its reads, recording what it was asked. For faults and inputs no real
// peer produces on demand (a write that sends nothing, arbitrary replies).
#pragma once

#include "tests/support/plain_device.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

class ScriptedDevice : public PlainDevice {
public:
    struct Read {
        int result;         // what read returns
        std::string bytes;  // copied into the buffer first (up to its length)
    };

    explicit ScriptedDevice(int deviceType) : PlainDevice(deviceType) { }

    std::deque<int> writeResults;  // when used up, writes take everything
    std::deque<Read> reads;        // when used up, reads fail with -1
    int deviceIdResult = -1;

    std::vector<std::string> written;
    std::vector<int> readLengths;
    std::vector<int> deviceIdLengths;

    int write(char* buffer, int length) override
    {
        written.emplace_back(buffer, size_t(length));
        if (writeResults.empty())
            return length;
        const int result = writeResults.front();
        writeResults.pop_front();
        return result;
    }
    int read(char* buffer, int length) override
    {
        readLengths.push_back(length);
        if (reads.empty())
            return -1;
        const Read next = reads.front();
        reads.pop_front();
        memcpy(buffer, next.bytes.data(), std::min(next.bytes.size(), size_t(length)));
        return next.result;
    }
    int getDeviceId(char*, int length) override
    {
        deviceIdLengths.push_back(length);
        return deviceIdResult;
    }
};
