// Tone curves: the 256-entry table that applies the job's brightness and
// contrast to every raster byte, and its related single-value steps.
#pragma once

#include <cstddef>
#include <cstdint>

// Index = input byte, entry = output value 0 to 255.
extern uint16_t tone_table[256];

// Levels run from -75 to 75; values outside are taken as the nearest end.
void build_tone_table(int brightness, int contrast);

// Replaces every byte b of the buffer with the low 8 bits of tone_table[b].
void apply_tone_table(uint8_t* buf, size_t len);

// The table with an extra gamma exponent; gamma 1.0 gives tone_table's values.
void build_tone_table_gamma(uint16_t table[256], int brightness, int contrast, float gamma);

// The brightness step for one value with an already scaled sb (-255 to 255).
int brightness_adjust(int value, int sb);

// The contrast step for one value with an already scaled sc (-126 to 126);
// a value above 255 gives 255 and a negative one counts as 0.
int contrast_adjust(int l, int sc);

// Reverses width x height bytes in place: the image turned by 180 degrees.
void reverse_bytes(uint8_t* buf, int width, int height);
