// Test raster writer: CUPS raster pages of 8-bit gray (or another depth)
// written through libcupsimage, uncompressed or compressed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <cups/raster.h>

struct test_raster_page {
    unsigned width = 0;   // pixels
    unsigned height = 0;  // lines
    unsigned x_dpi = 600;
    unsigned y_dpi = 600;
    unsigned bits_per_pixel = 8;
    unsigned copies = 1;
    // Byte at (byte column, line); columns run over cupsBytesPerLine.
    std::function<uint8_t(unsigned x, unsigned y)> pixel;
    // Last word on the header before it is written.
    std::function<void(cups_page_header2_t&)> adjust;
};

// Writes the pages to fd as one raster stream; false when libcupsimage
// refuses the stream, a header or a line.
bool write_test_raster(int fd, const std::vector<test_raster_page>& pages, bool compressed = false);

// Same into a file (created or truncated).
bool write_test_raster_file(const std::string& path, const std::vector<test_raster_page>& pages,
                            bool compressed = false);

// Pixel patterns for pages.
namespace raster_patterns {
// Text-like: dark glyph-sized blocks on white, in lines with gaps.
uint8_t text(unsigned x, unsigned y);
// Left-to-right ramp from white to black over `width`.
std::function<uint8_t(unsigned, unsigned)> gradient(unsigned width);
// Deterministic pseudo-random bytes (photo-like noise).
uint8_t noise(unsigned x, unsigned y);
}  // namespace raster_patterns
