// Side-channel status poll.
#include "filter/status_poll.h"

#include <cstring>
#include <ctime>
#include <pthread.h>

#include <cups/sidechannel.h>

std::atomic<unsigned> status_poll_interval_ms{3000};

namespace {

// Base64 value of an alphabet character, -1 for "=", -2 for anything else.
int base64_value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    if (c == '=')
        return -1;
    return -2;
}

void sleep_ms(unsigned ms)
{
    struct timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0) {
    }
}

} // namespace

int base64_decode(const char* text, uint8_t* out, size_t capacity)
{
    if (!text)
        return -1;
    // The text reads as if four "=" followed it, so every group of four
    // ends inside the text or that padding.
    const size_t len = std::strlen(text);
    size_t pos = 0;
    size_t padding = 4;
    size_t stored = 0;
    for (;;) {
        int v[4];
        int got = 0;
        while (got < 4) {
            if (pos < len) {
                int x = base64_value(static_cast<unsigned char>(text[pos++]));
                if (x != -2)
                    v[got++] = x;
            } else {
                if (padding == 0)
                    return static_cast<int>(stored); // not reached: padding ends every group
                --padding;
                v[got++] = -1;
            }
        }
        int count;
        if (v[0] >= 0 && v[1] >= 0 && v[2] >= 0 && v[3] >= 0)
            count = 3;
        else if (v[0] >= 0 && v[1] >= 0 && v[2] >= 0 && v[3] == -1)
            count = 2;
        else if (v[0] >= 0 && v[1] >= 0 && v[2] == -1 && v[3] == -1)
            count = 1;
        else
            return static_cast<int>(stored);

        const uint32_t n = (static_cast<uint32_t>(v[0]) << 18) | (static_cast<uint32_t>(v[1]) << 12) |
                           (static_cast<uint32_t>(v[2] < 0 ? 0 : v[2]) << 6) |
                           static_cast<uint32_t>(v[3] < 0 ? 0 : v[3]);
        if (!out || static_cast<size_t>(count) > capacity - stored)
            return -1;
        const uint8_t bytes[3] = {static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                                  static_cast<uint8_t>(n)};
        std::memcpy(out + stored, bytes, static_cast<size_t>(count));
        stored += static_cast<size_t>(count);
        if (count < 3)
            return static_cast<int>(stored);
    }
}

int decode_status_field(const char* device_id, uint8_t* block)
{
    if (!device_id || device_id[0] == '\0' || !block)
        return 1;
    const char* field = std::strstr(device_id, "STS:");
    if (field)
        base64_decode(field + 4, block, status_block_size);
    return 0;
}

int query_printer_status()
{
    char device_id[2049] = {};
    int length = 2048;
    cups_sc_status_t status =
        cupsSideChannelDoRequest(CUPS_SC_CMD_GET_DEVICE_ID, device_id, &length, 1.0);
    if (status != CUPS_SC_STATUS_OK || length <= 0)
        return 0;
    if (length > 2048)
        length = 2048;
    device_id[length] = '\0';

    uint8_t block[status_block_size] = {};
    if (device_id[0] == '\0')
        return 0;
    const char* field = std::strstr(device_id, "STS:");
    if (!field)
        return 0;
    base64_decode(field + 4, block, sizeof block);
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
