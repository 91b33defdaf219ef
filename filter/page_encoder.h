// The page encoder: halftones one staged page of 8-bit darkness values to
// one bit, compresses it with JBIG and sends the page-start record and the
// compressed data to the printer in chunks, retrying a failed write.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

// JBIG options of every page: SDRST | DELAY_AT | LRLTWO.
constexpr int jbig_page_options = 0x340;

// Smallest multiple of 64 not below width (0 stays 0).
uint64_t aligned_line_width(uint64_t width);

// True when a page of this size fits the page-start record's 32-bit fields
// (line width, height and the one-bit page size).
bool page_fits_record(uint64_t width, uint64_t height);

// The page data buffer: the JBIG output of the page in progress. It grows
// as the encoder delivers more than the bit page's size.
extern unsigned char* page_data_cursor; // where the next output goes
extern size_t page_data_length;         // bytes produced for this page
// Starts a page: cursor and length at the start of a buffer of at least
// `capacity` bytes (the previous page's when it is big enough, else a new
// zeroed one).
bool page_data_open(size_t capacity);
const unsigned char* page_data_start();
// False once the buffer could not grow; what was delivered after is lost.
bool page_data_ok();
void page_data_close();

// JBIG-KIT's data callback: appends a block at the cursor.
void page_data_sink(unsigned char* start, size_t len, void* context);

// Encodes a bit page (rows of width / 8 bytes) with one whole-page encoder
// into the page data buffer at the cursor. False when the plane list cannot
// be allocated.
bool jbig_encode_bitmap(unsigned long width, unsigned long height,
                        unsigned char* bits);

// Wait after a failed chunk write. A seam for tests; 2 seconds otherwise.
extern std::chrono::milliseconds send_retry_wait;

// Writes the page-start record for the page data buffer's contents, then
// the data in chunks of a quarter line with retries. The buffer stays open.
// False when the data could not be sent.
bool send_encoded_page(int fd, int page_size, int media_type,
                       int x_resolution, int y_resolution, uint64_t width,
                       uint64_t height);

// The whole page step: halftone, encode, record and data. The pixels are
// width x height bytes, row after row; they are not changed (toner saving
// is applied while halftoning). True when the whole page was written.
bool encode_and_send_page(unsigned char* pixels, int page_size, int media_type,
                          int x_resolution, int y_resolution, int width,
                          int height, int toner_save, int fd);
