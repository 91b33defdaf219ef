// The printer stream's fixed pieces: the 64-byte KHPL records, the PJL job
// header with the job-start record, the page-end record and the PJL end of
// job, and a writer that never leaves a line or record half written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <sys/types.h>

#include "filter/print_settings.h"

constexpr size_t record_size = 64;

#pragma pack(push, 1)
// Multi-byte fields are byte arrays, stored little-endian byte by byte.
struct job_start_record {
    uint8_t magic[4];    // ESC 'K' 'H' '@'
    uint8_t command[2];  // "sj"
    uint8_t one;         // 1
    uint8_t zero;        // 0
    uint8_t copies[2];   // 1 when collated, else the low 16 bits of copies
    uint8_t reserved[53];
    uint8_t check;  // XOR of bytes 0 to 62
};

struct page_start_record {
    uint8_t magic[4];
    uint8_t command[2];     // "sp"
    uint8_t page_size;      // low byte of the page-size code
    uint8_t media_type;     // low byte of the media-type code
    uint8_t line_width[4];  // pixels, a multiple of 64
    uint8_t height[4];      // lines
    uint8_t bit_page_size[4];
    uint8_t jbig_length[4];
    uint8_t jbig_length_again[4];
    uint8_t reserved1[14];
    uint8_t x_resolution[2];
    uint8_t width_mm10[2];   // tenths of a millimetre
    uint8_t length_mm10[2];  // tenths of a millimetre
    uint8_t reserved2[15];
    uint8_t check;
};

struct page_end_record {
    uint8_t magic[4];
    uint8_t command[2];  // "ep"
    uint8_t reserved[57];
    uint8_t check;
};
#pragma pack(pop)

static_assert(sizeof(job_start_record) == record_size);
static_assert(offsetof(job_start_record, one) == 6);
static_assert(offsetof(job_start_record, copies) == 8);
static_assert(offsetof(job_start_record, check) == 63);
static_assert(sizeof(page_start_record) == record_size);
static_assert(offsetof(page_start_record, page_size) == 6);
static_assert(offsetof(page_start_record, line_width) == 8);
static_assert(offsetof(page_start_record, height) == 12);
static_assert(offsetof(page_start_record, bit_page_size) == 16);
static_assert(offsetof(page_start_record, jbig_length) == 20);
static_assert(offsetof(page_start_record, jbig_length_again) == 24);
static_assert(offsetof(page_start_record, reserved1) == 28);
static_assert(offsetof(page_start_record, x_resolution) == 42);
static_assert(offsetof(page_start_record, width_mm10) == 44);
static_assert(offsetof(page_start_record, length_mm10) == 46);
static_assert(offsetof(page_start_record, reserved2) == 48);
static_assert(offsetof(page_start_record, check) == 63);
static_assert(sizeof(page_end_record) == record_size);
static_assert(offsetof(page_end_record, check) == 63);

// Values of one page-start record, as the page encoder knows them.
struct page_start_fields {
    int32_t page_size;       // page-size code
    int32_t media_type;      // media-type code
    uint32_t line_width;     // page width rounded up to a multiple of 64
    uint32_t height;         // lines
    uint32_t bit_page_size;  // line_width / 8 * height
    uint32_t jbig_length;    // bytes of the page's JBIG data
    int32_t x_resolution;    // dpi
    int32_t width;           // pixels, before rounding to 64
    int32_t y_resolution;    // dpi
};

// XOR of the first n - 1 bytes (0 for n of 0 or 1).
uint8_t record_checksum(const uint8_t* buf, size_t n);

// Writes len bytes, continuing after EINTR and short writes. Returns len,
// -1 on an error (errno set), or the count written before write returned 0.
ssize_t write_all(int fd, const void* buf, size_t len);

// Record builders: every field filled, unlisted bytes 0, check byte last.
job_start_record make_job_start_record(const print_settings& settings);
page_start_record make_page_start_record(const page_start_fields& fields);
page_end_record make_page_end_record();

// Tenths of a millimetre for a pixel count at a resolution, rounded half up
// and kept to the 16 bits of the record field; 0 for a resolution of 0.
uint16_t pixels_to_mm10(int64_t pixels, int32_t dpi);

// Writes one record whole; false when it could not be written.
bool write_record(int fd, const void* record);

// The PJL job header (fourteen lines) and the job-start record. `now` is the
// job's time (UTC is printed). Returns 1.
int write_job_header(const char* user, const char* title, int fd, print_settings settings,
                     time_t now = time(nullptr));

// The page-end record; false only when the write wrote nothing.
bool write_page_end(int fd);

// ESC "%-12345X@PJL EOJ\r\n". Returns 1.
int write_job_end(int fd);

// Longest user name or title that lines 3 and 4 carry; longer ones are cut.
constexpr size_t pjl_text_limit = 999;
