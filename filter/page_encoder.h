// The page encoder: halftones one staged page of 8-bit darkness values to
// one bit, compresses it with JBIG and sends the page-start record and the
// compressed data to the printer in chunks, retrying a failed write.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "filter/jbig_encode.h"
#include "filter/page_data.h"

// True when a page of this size fits the page-start record's 32-bit fields
// (line width, height and the one-bit page size).
bool page_fits_record(uint64_t width, uint64_t height);

// Encodes a bit page (rows of width / 8 bytes) with one whole-page encoder,
// appending to `out`, which the caller has opened.
void jbig_encode_bitmap(page_data& out, unsigned long width, unsigned long height,
                        unsigned char* bits);

// Wait after a failed chunk write. A seam for tests; 2 seconds otherwise.
extern std::chrono::milliseconds send_retry_wait;

// Writes the page-start record for the page data's contents, then the data
// in chunks of a quarter line with retries. False when the data could not
// be sent.
bool send_encoded_page(int fd, const page_data& data, int page_size, int media_type,
                       int x_resolution, int y_resolution, uint64_t width, uint64_t height);

// The whole page step: halftone, encode, record and data. The pixels are
// width x height bytes, row after row; they are not changed (toner saving
// is applied while halftoning). True when the whole page was written.
bool encode_and_send_page(unsigned char* pixels, int page_size, int media_type, int x_resolution,
                          int y_resolution, int width, int height, int toner_save, int fd);
