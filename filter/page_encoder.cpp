// Page encoder: the page data buffer, the chunked send with retries, and the
// whole page step on the stripe-parallel encoder.
#include "filter/page_encoder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

extern "C" {
#include <jbig.h>
}

#include "filter/printer_stream.h"
#include "filter/stripe_encoder.h"

unsigned char* page_data_cursor = nullptr;
size_t page_data_length = 0;
std::chrono::milliseconds send_retry_wait{2000};

namespace {
unsigned char* page_data_buffer = nullptr;
size_t page_data_capacity = 0;
bool page_data_failed = false;
} // namespace

uint64_t aligned_line_width(uint64_t width)
{
    return (((width + 7) & ~uint64_t(7)) + 63) & ~uint64_t(63);
}

bool page_fits_record(uint64_t width, uint64_t height)
{
    if (width > UINT32_MAX || height > UINT32_MAX)
        return false;
    const uint64_t w64 = aligned_line_width(width);
    return w64 <= UINT32_MAX && w64 / 8 * height <= UINT32_MAX;
}

bool page_data_open(size_t capacity)
{
    if (page_data_buffer && page_data_capacity >= capacity) {
        // The previous page's buffer is big enough: no new memory to touch.
        page_data_cursor = page_data_buffer;
        page_data_length = 0;
        page_data_failed = false;
        return true;
    }
    page_data_close();
    if (capacity == 0)
        capacity = 1;
    page_data_buffer = static_cast<unsigned char*>(std::calloc(capacity, 1));
    if (!page_data_buffer)
        return false;
    page_data_capacity = capacity;
    page_data_cursor = page_data_buffer;
    page_data_length = 0;
    page_data_failed = false;
    return true;
}

const unsigned char* page_data_start()
{
    return page_data_buffer;
}

bool page_data_ok()
{
    return page_data_buffer && !page_data_failed;
}

void page_data_close()
{
    std::free(page_data_buffer);
    page_data_buffer = nullptr;
    page_data_cursor = nullptr;
    page_data_capacity = 0;
    page_data_length = 0;
}

void page_data_sink(unsigned char* start, size_t len, void*)
{
    if (page_data_failed || len == 0)
        return;
    const size_t used = size_t(page_data_cursor - page_data_buffer);
    if (!page_data_buffer || len > page_data_capacity - used) {
        // JBIG output can be longer than the bit page (tiny pages, noise).
        size_t cap = page_data_capacity ? page_data_capacity : 4096;
        while (cap - used < len)
            cap *= 2;
        auto* grown = static_cast<unsigned char*>(std::realloc(page_data_buffer, cap));
        if (!grown) {
            page_data_failed = true;
            return;
        }
        page_data_buffer = grown;
        page_data_capacity = cap;
        page_data_cursor = grown + used;
    }
    std::memcpy(page_data_cursor, start, len);
    page_data_cursor += len;
    page_data_length += len;
}

bool jbig_encode_bitmap(unsigned long width, unsigned long height,
                        unsigned char* bits)
{
    page_data_length = 0;
    auto** planes = static_cast<unsigned char**>(std::malloc(sizeof(unsigned char*)));
    if (!planes)
        return false;
    planes[0] = bits;
    jbg_enc_state s;
    jbg_enc_init(&s, width, height, 1, planes, page_data_sink, nullptr);
    jbg_enc_layers(&s, 0);
    jbg_enc_options(&s, 0, jbig_page_options, jbig_stripe_lines, 0, 0);
    jbg_enc_out(&s);
    jbg_enc_free(&s);
    std::free(planes);
    return true;
}

namespace {

void report_errno(const char* prefix, int err)
{
    std::fprintf(stderr, "%s: %s\n", prefix, std::strerror(err));
}

} // namespace

bool send_encoded_page(int fd, int page_size, int media_type,
                       int x_resolution, int y_resolution, uint64_t width,
                       uint64_t height)
{
    const uint64_t w64 = aligned_line_width(width);
    if (!page_data_ok() || page_data_length > UINT32_MAX) {
        std::fprintf(stderr, "ERROR: The page's JBIG data does not fit in memory or its record\n");
        return false;
    }
    page_start_fields f{};
    f.page_size = page_size;
    f.media_type = media_type;
    f.line_width = uint32_t(w64);
    f.height = uint32_t(height);
    f.bit_page_size = uint32_t(w64 / 8 * height);
    f.jbig_length = uint32_t(page_data_length);
    f.x_resolution = x_resolution;
    f.width = int32_t(width);
    f.y_resolution = y_resolution;
    const page_start_record record = make_page_start_record(f);
    write_record(fd, &record);

    const unsigned char* p = page_data_buffer;
    size_t left = page_data_length;
    // A quarter line per write; at least one byte, so a zero-width page
    // cannot spin on empty writes.
    size_t chunk = size_t(2 * (w64 / 8));
    if (chunk == 0)
        chunk = 1;
    int failures = 0;
    while (left > 0) {
        if (left < chunk)
            chunk = left;
        const ssize_t n = ::write(fd, p, chunk);
        if (n >= 0) {
            p += n;
            left -= size_t(n);
            failures = 0;
            continue;
        }
        const int err = errno;
        if (err == EINTR)
            continue; // a signal is no failure of the output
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

bool encode_and_send_page(unsigned char* pixels, int page_size, int media_type,
                          int x_resolution, int y_resolution, int width,
                          int height, int toner_save, int fd)
{
    if (width < 0 || height < 0 || !page_fits_record(uint64_t(width), uint64_t(height))) {
        std::fprintf(stderr, "ERROR: Page size %dx%d does not fit the page record\n",
                     width, height);
        return false;
    }
    const uint64_t w64 = aligned_line_width(uint64_t(width));
    if (!page_data_open(size_t(w64 / 8 * uint64_t(height)))) {
        std::fprintf(stderr, "ERROR: Unable to allocate memory for the page\n");
        return false;
    }
    bool encoded;
    {
        stripe_encoder encoder;
        stripe_encoder::page p;
        p.pixels = pixels;
        p.stride = size_t(width);
        p.width = uint64_t(width);
        p.data_width = uint64_t(width);
        p.height = uint64_t(height);
        p.toner_save = toner_save == 1;
        encoder.begin(p);
        encoded = encoder.finish(p.height);
    }
    if (!encoded) {
        std::fprintf(stderr, "ERROR: Unable to allocate memory for the page\n");
        page_data_close();
        return false;
    }
    const bool sent = send_encoded_page(fd, page_size, media_type, x_resolution,
                                        y_resolution, uint64_t(width), uint64_t(height));
    page_data_close();
    return sent;
}
