// Side-channel status poll.
#include "filter/status_poll.h"

#include "codec/base64.h"

#include <cstring>
#include <ctime>
#include <pthread.h>

#include <cups/sidechannel.h>

// Atomic because the polling thread reads it while a test may change it from another thread.
std::atomic<unsigned> status_poll_interval_ms {3000};

namespace {

void sleep_ms(unsigned ms)
{
    struct timespec t {
        static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L
    };
    // When a signal interrupts nanosleep, it stores the time left in t, so the loop sleeps out
    // only the rest of the pause.
    while (nanosleep(&t, &t) != 0) { }
}

}  // namespace

int base64_decode(const char* text, uint8_t* out, size_t capacity)
{
    if (!text)
        return -1;
    size_t stored = 0;
    bool overflow = false;
    base64::decode_groups(text, [&](const uint8_t* bytes, int count) {
        // stored never exceeds capacity, so the subtraction cannot wrap; a group that does not
        // fit, or a null out, sets overflow and is not copied.
        if (!out || static_cast<size_t>(count) > capacity - stored) {
            overflow = true;
            return false;
        }
        std::memcpy(out + stored, bytes, static_cast<size_t>(count));
        stored += static_cast<size_t>(count);
        return true;
    });
    return overflow ? -1 : static_cast<int>(stored);
}

int decode_status_field(const char* device_id, uint8_t* block)
{
    if (!device_id || device_id[0] == '\0' || !block)
        return 1;
    const char* field = std::strstr(device_id, "STS:");
    // The decode result is ignored, so text longer than the block still leaves its first groups
    // stored.
    if (field)
        base64_decode(field + 4, block, status_block_size);
    return 0;
}

int query_printer_status()
{
    // One byte beyond the 2048 offered to the back end leaves room for the terminator even when
    // the id fills the buffer.
    char device_id[2049] = {};
    int length = 2048;
    cups_sc_status_t status
        = cupsSideChannelDoRequest(CUPS_SC_CMD_GET_DEVICE_ID, device_id, &length, 1.0);
    if (status != CUPS_SC_STATUS_OK || length <= 0)
        return 0;
    if (length > 2048)
        length = 2048;
    device_id[length] = '\0';

    // An id without "STS:" leaves the block zeroed: code 0.
    uint8_t block[status_block_size] = {};
    if (decode_status_field(device_id, block) != 0)
        return 0;
    // The block is bytes, so the code is 0 to 255.
    return block[9];
}

bool status_above_threshold()
{
    return query_printer_status() > status_threshold;
}

void* wait_status_above_threshold_thread(void*)
{
    while (!status_above_threshold())
        sleep_ms(status_poll_interval_ms.load());
    pthread_exit(nullptr);
}
