// Fuzz target: arbitrary bytes as a printer's GET_DEVICE_ID reply, through
// the reply framing and the status decoding, as the status path takes them.
// The first byte picks the caller's buffer size; the rest is what the
// device sent, cut to that size as the transfer would.
#include "status/device/usb_device_id_frame.h"
#include "status/decode/status_decoder.h"
#include "tests/fuzz/quiet_log.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
const int kSizes[] = {2, 3, 16, 64, 255, 1024};
constexpr int kStatusPathSize = 1024;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int bufferSize = kSizes[data[0] % (sizeof(kSizes) / sizeof(kSizes[0]))];
    const int transferred = int(size - 1) < bufferSize ? int(size - 1) : bufferSize;

    // Exactly the caller's buffer, filled past the reply with non-zero
    // bytes, so an over-read or a missing terminator shows.
    std::vector<unsigned char> buffer(size_t(bufferSize), 'Q');
    memcpy(buffer.data(), data + 1, size_t(transferred));
    const int rc = usb_frame_device_id(buffer.data(), bufferSize, transferred);
    if (memchr(buffer.data(), 0, buffer.size()) == nullptr)
        abort();
    if (rc != 0)
        return 0;
    if (strlen(reinterpret_cast<const char*>(buffer.data())) > size_t(transferred))
        abort();

    char deviceId[kStatusPathSize] = {};
    strncpy(deviceId, reinterpret_cast<const char*>(buffer.data()), sizeof(deviceId) - 1);
    PRINTER_STATUS raw;
    memset(&raw, 0xFF, sizeof(raw));
    if (DecodeStatusFromDeviceID(deviceId, &raw) != 0)
        return 0;
    PrinterStatus_struct parsed;
    parsePrinterStatus(&raw, &parsed);
    for (int level : {parsed.TonelStatusLevelK, parsed.TonelStatusLevelC, parsed.drum})
        if (level < -1 || level > 127)
            abort();
    return 0;
}
