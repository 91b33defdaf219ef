// Ordered dither of 8-bit darkness values to one-bit rows: the 8 x 8
// threshold matrix and a per-job table that folds the tone curve and toner
// saving into it, so the staged page is read once and nothing else touches
// its bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// Row index = line number mod 8, column index = pixel column mod 8.
extern const uint8_t halftone_thresholds[8][8];

struct halftone_table {
    // For each threshold row and raw value, the eight bits the value yields
    // in the eight columns of that row (column 0 in the top bit).
    uint8_t bits[8][256];
    // When the mapped value never falls as the raw value rises, a cell is
    // black exactly for raw values from `lowest[r][c]` up (and never where
    // `reachable[r][c]` is 0): lets a row be compared 16 pixels at a time.
    bool monotonic;
    uint8_t lowest[8][8];
    uint8_t reachable[8][8];
};

// `tone`: 256 entries of which the low 8 bits are used, or null for none.
// Toner saving halves the toned value before the compare.
halftone_table make_halftone_table(const uint16_t* tone, bool toner_save);

// Halftones `rows` lines of `width` pixels (line stride `stride`) starting
// at page line `first_line`, into rows of `out_stride` bytes. Bits past the
// width are 0 (white); out_stride must cover the width.
void halftone_rows(const halftone_table& table, const uint8_t* pixels, size_t stride, size_t width,
                   uint64_t first_line, size_t rows, uint8_t* out, size_t out_stride);
