// JBIG coding as every page is coded: one plane, one layer, 128-line
// stripes, options SDRST | DELAY_AT | LRLTWO.
#pragma once

#include <cstddef>
#include <cstdint>

// JBIG options of every page: SDRST | DELAY_AT | LRLTWO.
constexpr int jbig_page_options = 0x340;

// Lines per stripe (L0) of every page.
constexpr uint64_t jbig_stripe_lines = 128;

// Smallest multiple of 64 not below width (0 stays 0): the width of a line
// of the bit page.
uint64_t aligned_line_width(uint64_t width);

// Receives the coded bytes in order, as JBIG-KIT delivers them.
using jbig_sink = void (*)(unsigned char* start, size_t len, void* context);

// Codes a bit image of `height` rows of width / 8 bytes as one JBIG image
// with the page options. `bits` may be null when height is 0 (the image is
// then its header alone).
void jbig_encode(unsigned long width, unsigned long height, unsigned char* bits, jbig_sink sink,
                 void* context);
