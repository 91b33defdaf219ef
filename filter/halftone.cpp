// Ordered dither: a value is black where it is strictly above its threshold.
#include "filter/halftone.h"

#include <cstring>

const uint8_t halftone_thresholds[8][8] = {
    {8, 32, 144, 228, 237, 197, 66, 17},
    {46, 86, 109, 153, 167, 134, 100, 61},
    {179, 127, 92, 55, 38, 79, 117, 161},
    {247, 212, 71, 1, 4, 24, 139, 252},
    {231, 189, 63, 13, 6, 28, 142, 221},
    {162, 130, 96, 58, 42, 82, 105, 149},
    {34, 76, 113, 156, 173, 123, 88, 52},
    {2, 20, 136, 251, 242, 205, 69, 2},
};

halftone_table make_halftone_table(bool toner_save)
{
    halftone_table t{};
    for (int r = 0; r < 8; ++r) {
        for (int v = 0; v < 256; ++v) {
            const int value = toner_save ? (v >> 1) : v;
            uint8_t b = 0;
            for (int c = 0; c < 8; ++c) {
                if (value > halftone_thresholds[r][c])
                    b |= uint8_t(0x80u >> c);
            }
            t.bits[r][v] = b;
        }
    }
    return t;
}

void halftone_rows(const halftone_table& table, const uint8_t* pixels,
                   size_t stride, size_t width, uint64_t first_line,
                   size_t rows, uint8_t* out, size_t out_stride)
{
    const size_t whole = width / 8;
    const size_t rest = width % 8;
    for (size_t y = 0; y < rows; ++y) {
        const uint8_t* t = table.bits[(first_line + y) % 8];
        const uint8_t* p = pixels + y * stride;
        uint8_t* o = out + y * out_stride;
        for (size_t j = 0; j < whole; ++j, p += 8) {
            o[j] = uint8_t((t[p[0]] & 0x80) | (t[p[1]] & 0x40) |
                           (t[p[2]] & 0x20) | (t[p[3]] & 0x10) |
                           (t[p[4]] & 0x08) | (t[p[5]] & 0x04) |
                           (t[p[6]] & 0x02) | (t[p[7]] & 0x01));
        }
        size_t done = whole;
        if (rest) {
            uint8_t b = 0;
            for (size_t c = 0; c < rest; ++c)
                b |= uint8_t(t[p[c]] & (0x80u >> c));
            o[done++] = b;
        }
        if (done < out_stride)
            std::memset(o + done, 0, out_stride - done);
    }
}
