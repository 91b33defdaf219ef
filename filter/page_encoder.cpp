// Page encoder: the page record check, the chunked send with retries, and
// the whole page step on the stripe-parallel encoder.
#include "filter/page_encoder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unistd.h>

#include "filter/printer_stream.h"
#include "filter/stripe_encoder.h"

// The value is not const so tests can shorten the wait.
std::chrono::milliseconds send_retry_wait {2000};

bool page_fits_record(uint64_t width, uint64_t height)
{
    // Too-large dimensions are rejected before rounding. A width of 4961 rounds to 4968 and then
    // 4992, giving 624 bytes per line.
    if (width > UINT32_MAX || height > UINT32_MAX)
        return false;
    const uint64_t w64 = aligned_line_width(width);
    // Both factors are capped to 32 bits first, so the product cannot overflow 64 bits before it
    // is compared.
    return w64 <= UINT32_MAX && w64 / 8 * height <= UINT32_MAX;
}

void jbig_encode_bitmap(page_data& out, unsigned long width, unsigned long height,
                        unsigned char* bits)
{
    jbig_encode(width, height, bits, page_data::sink, &out);
}

namespace {

void report_errno(const char* prefix, int err)
{
    std::fprintf(stderr, "%s: %s\n", prefix, std::strerror(err));
}

}  // namespace

bool send_encoded_page(int fd, const page_data& data, int page_size, int media_type,
                       int x_resolution, int y_resolution, uint64_t width, uint64_t height)
{
    const uint64_t w64 = aligned_line_width(width);
    // ok() is false when there is no buffer or when growing it failed earlier on this page.
    if (!data.ok() || data.size() > UINT32_MAX) {
        std::fprintf(stderr, "ERROR: The page's JBIG data does not fit in memory or its record\n");
        return false;
    }
    page_start_fields f {};
    f.page_size = page_size;
    f.media_type = media_type;
    // These narrowing casts assume that page_fits_record has passed for this width and height, as
    // encode_and_send_page checks first.
    f.line_width = uint32_t(w64);
    f.height = uint32_t(height);
    f.bit_page_size = uint32_t(w64 / 8 * height);
    f.jbig_length = uint32_t(data.size());
    f.x_resolution = x_resolution;
    f.width = int32_t(width);
    f.y_resolution = y_resolution;
    const page_start_record record = make_page_start_record(f);
    write_record(fd, &record);

    const unsigned char* p = data.data();
    size_t left = data.size();
    // A quarter line per write; at least one byte, so a zero-width page
    // cannot spin on empty writes.
    size_t chunk = size_t(2 * (w64 / 8));
    // The chunk is twice the line's byte count: a 4992-bit line gives 624 bytes, so 1248 bytes go
    // per write.
    if (chunk == 0)
        chunk = 1;
    int failures = 0;
    while (left > 0) {
        if (left < chunk)
            chunk = left;
        // A short write only advances p by n, and the next pass sends the rest.
        const ssize_t n = ::write(fd, p, chunk);
        if (n >= 0) {
            p += n;
            left -= size_t(n);
            failures = 0;
            continue;
        }
        const int err = errno;
        if (err == EINTR)
            continue;  // a signal is no failure of the output
        // The failure count resets after any successful write. Five failed writes in a row each
        // wait send_retry_wait, and the sixth ends the page.
        if (failures > 4) {
            report_errno("sent data failed with 5 times failed", err);
            return false;
        }
        ++failures;
        report_errno("sent data failed", err);
        std::this_thread::sleep_for(send_retry_wait);
    }
    return true;
}

bool encode_and_send_page(unsigned char* pixels, int page_size, int media_type, int x_resolution,
                          int y_resolution, int width, int height, int toner_save, int fd)
{
    if (width < 0 || height < 0 || !page_fits_record(uint64_t(width), uint64_t(height))) {
        std::fprintf(stderr, "ERROR: Page size %dx%d does not fit the page record\n", width,
                     height);
        return false;
    }
    const uint64_t w64 = aligned_line_width(uint64_t(width));
    page_data data;
    // The bit-page size is the starting capacity; append grows the buffer when the JBIG output is
    // longer.
    if (!data.open(size_t(w64 / 8 * uint64_t(height)))) {
        std::fprintf(stderr, "ERROR: Unable to allocate memory for the page\n");
        return false;
    }
    bool encoded;
    {
        stripe_encoder encoder;
        stripe_encoder::page p;
        p.pixels = pixels;
        // The stride equals the width because the staged rows are packed without padding.
        p.stride = size_t(width);
        p.width = uint64_t(width);
        p.data_width = uint64_t(width);
        p.height = uint64_t(height);
        p.toner_save = toner_save == 1;
        encoder.begin(p, data);
        encoded = encoder.finish(p.height);
    }
    // A false result from finish is reported as a memory failure.
    if (!encoded) {
        std::fprintf(stderr, "ERROR: Unable to allocate memory for the page\n");
        return false;
    }
    // The record can only be written now, because it carries the final JBIG length.
    return send_encoded_page(fd, data, page_size, media_type, x_resolution, y_resolution,
                             uint64_t(width), uint64_t(height));
}
