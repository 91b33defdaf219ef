// An independent ordered dither for checking the filter's pages: every
// pixel compared with its threshold, one at a time, no tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace reference {

inline const int thresholds[8][8] = {
    {8, 32, 144, 228, 237, 197, 66, 17},  {46, 86, 109, 153, 167, 134, 100, 61},
    {179, 127, 92, 55, 38, 79, 117, 161}, {247, 212, 71, 1, 4, 24, 139, 252},
    {231, 189, 63, 13, 6, 28, 142, 221},  {162, 130, 96, 58, 42, 82, 105, 149},
    {34, 76, 113, 156, 173, 123, 88, 52}, {2, 20, 136, 251, 242, 205, 69, 2},
};

inline bool black(int value, size_t x, size_t y, bool toner_save)
{
    if (toner_save)
        value /= 2;
    return value > thresholds[y % 8][x % 8];
}

// Bit page with rows of line_width / 8 bytes; columns past `width` white.
inline std::vector<uint8_t> dither(const uint8_t* pixels, size_t width, size_t height,
                                   size_t line_width, bool toner_save)
{
    const size_t bpl = line_width / 8;
    std::vector<uint8_t> out(bpl * height, 0);
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x)
            if (black(pixels[y * width + x], x, y, toner_save))
                out[y * bpl + x / 8] |= uint8_t(0x80 >> (x % 8));
    return out;
}

inline size_t round64(size_t w)
{
    return (w + 63) / 64 * 64;
}

}  // namespace reference
