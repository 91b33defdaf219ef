// Fuzz target: arbitrary bytes as what the printer answers to the device
// command shell, through kshell_cmd and writeThenRead. The first five bytes
// pick the transport, how the write and the device-id request fare, the
// command, the sub-code and the caller's data length; the rest is cut into
// the device's reads.
#include "status/device/kshell.h"
#include "tests/fuzz/quiet_log.h"
#include "tests/support/plain_device.h"
#include "tests/support/recording_clock.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const int commands[] = {261, 262, 263, 264, 265};

// Serves the fuzzer's bytes: each read takes one control byte, then as
// many bytes as its kind needs.
class FuzzDevice : public PlainDevice {
public:
    FuzzDevice(int deviceType, int writeMode, bool deviceIdFails, const uint8_t* data, size_t size)
        : PlainDevice(deviceType),
          writeMode(writeMode),
          deviceIdFails(deviceIdFails),
          data(data),
          size(size)
    { }

    int write(char*, int length) override
    {
        switch (writeMode) {
        case 0:
            return length;
        case 1:
            return 0;
        case 2:
            return -1;
        default:
            return length / 2;
        }
    }
    int read(char* buffer, int length) override
    {
        if (pos >= size)
            return -1;
        const uint8_t control = data[pos++];
        switch (control % 5) {
        case 0:  // a full read of the device's bytes
            take(buffer, length, length);
            return length;
        case 1:  // a full read that starts with the frame magic
            if (length >= 4) {
                static const char magic[4] = {0x4D, 0x3C, 0x2B, 0x1A};
                memcpy(buffer, magic, 4);
                take(buffer + 4, length - 4, length - 4);
            }
            return length;
        case 2: {  // a short read
            const int n = pos < size ? data[pos++] % (length + 1) : 0;
            take(buffer, length, n);
            return n;
        }
        case 3:  // the busy reply
            if (length >= 8) {
                const char busy[8] = {0x1C, 0x2D, 0x00, char(control >> 3), 0, 0, 0, 0};
                memcpy(buffer, busy, 8);
            }
            return 8;
        default:  // an error code
            return -int(control >> 3) - 1;
        }
    }
    int getDeviceId(char* buffer, int length) override
    {
        if (length > 0)
            buffer[0] = '\0';
        return deviceIdFails ? -1 : 0;
    }

private:
    // Copies up to want bytes of the input into the buffer (room bytes).
    void take(char* buffer, int room, int want)
    {
        const size_t n = std::min({size_t(room), size_t(want), size - pos});
        memcpy(buffer, data + pos, n);
        pos += n;
    }

    int writeMode;
    bool deviceIdFails;
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return -1;
    const uint8_t mode = data[0];
    const int deviceType = (mode & 3) == 3 ? 0 : 1 + (mode & 1);
    const int command = commands[data[1] % (sizeof commands / sizeof *commands)];
    const int subCode = data[2] == 254 ? -1 : data[2];
    const int dataLength = int(data[3] | (data[4] << 8)) % 520 - 20;

    FuzzDevice device(deviceType, (mode >> 2) & 3, (mode >> 4) & 1, data + 5, size - 5);
    RecordingClock clock;
    KShell shell(nullptr, &clock);
    shell.device = &device;

    // The caller's block exactly as large as it says, with a guard after it.
    const size_t room = dataLength > 0 ? size_t(dataLength) : 0;
    std::vector<uint8_t> block(room + 16, 0xA5);
    const int result = shell.kshell_cmd(command, subCode, block.data(), dataLength);

    for (size_t i = room; i < block.size(); ++i)
        if (block[i] != 0xA5)
            std::abort();  // written beyond the caller's data length
    if (result < -6 || result > 255 || result == -2 || result == -4 || result == -5)
        std::abort();
    // A device that keeps answering busy is given up once the exchange has
    // lasted the limit; past it come at most the paced reads of the two
    // attempts and one more busy wait.
    const int64_t attemptPacing
        = KShell::usb_write_wait_ms + KShell::reads_per_attempt * KShell::usb_read_delay_ms;
    if (clock.now - 1000000 > KShell::busy_limit_ms + KShell::busy_wait_ms
            + KShell::usb_read_delay_ms + 2 * attemptPacing)
        std::abort();
    return 0;
}
