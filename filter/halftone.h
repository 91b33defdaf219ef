// Ordered dither of 8-bit darkness values to one-bit rows: the 8 x 8
// threshold matrix and a per-job table that folds toner saving into it.
#pragma once

#include <cstddef>
#include <cstdint>

// Row index = line number mod 8, column index = pixel column mod 8.
extern const uint8_t halftone_thresholds[8][8];

// For each threshold row and pixel value, the eight bits that the value
// yields in the eight columns of that row (column 0 in the top bit). Toner
// saving halves the value before the compare; the table does it once.
struct halftone_table {
    uint8_t bits[8][256];
};

halftone_table make_halftone_table(bool toner_save);

// Halftones `rows` lines of `width` pixels (line stride `stride`) starting
// at page line `first_line`, into rows of `out_stride` bytes. Bits past the
// width are 0 (white); out_stride must cover the width.
void halftone_rows(const halftone_table& table, const uint8_t* pixels,
                   size_t stride, size_t width, uint64_t first_line,
                   size_t rows, uint8_t* out, size_t out_stride);
