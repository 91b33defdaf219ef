// The filter's job settings: thirteen 32-bit fields filled from the PPD
// defaults and the job options, then per page by the filter program.
#pragma once

#include <cstddef>
#include <cstdint>

struct print_settings {
    int32_t duplex;          // 0 one-sided, 1 DuplexNoTumble, 2 DuplexTumble
    int32_t page_size;       // page_size_table code; 0 custom
    float width;             // pixels
    float height;            // pixels
    int32_t bytes_per_line;  // bytes of one staged line
    int32_t media_type;      // media_type_table code
    int32_t collate;         // 1 collated
    int32_t brightness;      // -75 to 75
    int32_t contrast;        // -75 to 75
    int32_t x_resolution;    // dpi
    int32_t y_resolution;    // dpi
    int32_t copies;
    int32_t toner_save;  // 1 on
};
static_assert(sizeof(float) == 4);
static_assert(sizeof(print_settings) == 13 * 4);
static_assert(offsetof(print_settings, width) == 8);
static_assert(offsetof(print_settings, toner_save) == 48);

struct named_value {
    char name[16];
    int32_t value;
};
static_assert(sizeof(named_value) == 20);
