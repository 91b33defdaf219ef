// Ordered dither: a value is black where it is strictly above its threshold.
#include "filter/halftone.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Row index is the page line mod 8 and column index the pixel column mod 8; a cell is black only
// when the mapped value is strictly greater, so a mapped value of 0 never prints.
const uint8_t halftone_thresholds[8][8] = {
    {8, 32, 144, 228, 237, 197, 66, 17},  {46, 86, 109, 153, 167, 134, 100, 61},
    {179, 127, 92, 55, 38, 79, 117, 161}, {247, 212, 71, 1, 4, 24, 139, 252},
    {231, 189, 63, 13, 6, 28, 142, 221},  {162, 130, 96, 58, 42, 82, 105, 149},
    {34, 76, 113, 156, 173, 123, 88, 52}, {2, 20, 136, 251, 242, 205, 69, 2},
};

halftone_table make_halftone_table(const uint16_t* tone, bool toner_save)
{
    // The braces zero every array, so cells the loops below do not set stay white.
    halftone_table t {};
    int mapped[256];
    t.monotonic = true;
    for (int v = 0; v < 256; ++v) {
        // Only the low byte of a tone entry counts: an entry of 0x1C8 maps to 200, and toner
        // saving then halves it to 100.
        const int toned = tone ? (tone[v] & 0xFF) : v;
        mapped[v] = toner_save ? (toned >> 1) : toned;
        // A single dip anywhere in the mapped curve turns off the 16-pixel compare path for the
        // whole job.
        if (v > 0 && mapped[v] < mapped[v - 1])
            t.monotonic = false;
    }
    for (int r = 0; r < 8; ++r) {
        for (int v = 0; v < 256; ++v) {
            uint8_t b = 0;
            for (int c = 0; c < 8; ++c) {
                // Column c lands in bit 7 - c, so column 0 is the top bit of the output byte.
                if (mapped[v] > halftone_thresholds[r][c])
                    b |= uint8_t(0x80u >> c);
            }
            t.bits[r][v] = b;
        }
        // For each cell, the scan finds the first raw value that makes it black. When the curve is
        // monotonic, every raw value from there up is black too.
        for (int c = 0; c < 8; ++c) {
            int v = 0;
            while (v < 256 && !(mapped[v] > halftone_thresholds[r][c]))
                ++v;
            // When no raw value blackens the cell, lowest becomes 255 and reachable 0, so the mask
            // still clears the cell for a pixel of 255.
            t.lowest[r][c] = uint8_t(v < 256 ? v : 255);
            t.reachable[r][c] = v < 256 ? 0xFF : 0x00;
        }
    }
    return t;
}

namespace {

// Bit order of a byte reversed: the compare mask has column 0 in bit 0,
// the bit page wants it in bit 7.
struct reverse_table {
    uint8_t v[256];
    // The table is built at compile time by the constexpr constructor.
    constexpr reverse_table() : v()
    {
        for (int i = 0; i < 256; ++i) {
            int r = 0;
            for (int b = 0; b < 8; ++b)
                if (i & (1 << b))
                    r |= 0x80 >> b;
            v[i] = uint8_t(r);
        }
    }
};
constexpr reverse_table reversed;

// Eight pixels from column 8j through the table.
inline uint8_t table_byte(const uint8_t* t, const uint8_t* p, size_t n)
{
    // Each pixel's table byte is masked to its own column bit; when n is below 8, the low bits of
    // a tail byte stay 0.
    uint8_t b = 0;
    for (size_t c = 0; c < n; ++c)
        b |= uint8_t(t[p[c]] & (0x80u >> c));
    return b;
}

}  // namespace

void halftone_rows(const halftone_table& table, const uint8_t* pixels, size_t stride, size_t width,
                   uint64_t first_line, size_t rows, uint8_t* out, size_t out_stride)
{
    for (size_t y = 0; y < rows; ++y) {
        // The matrix row comes from the absolute page line, so bands that start mid-page keep the
        // pattern: first_line 130 and y 3 give row 5.
        const size_t r = size_t((first_line + y) % 8);
        const uint8_t* t = table.bits[r];
        const uint8_t* p = pixels + y * stride;
        uint8_t* o = out + y * out_stride;
        size_t x = 0;
#if defined(__SSE2__)
        if (table.monotonic) {
            uint8_t lo[16], ok[16];
            // The eight cells are copied twice so that lane i of a 16-pixel load meets column i
            // mod 8; x always advances by 16 from 0.
            std::memcpy(lo, table.lowest[r], 8);
            std::memcpy(lo + 8, table.lowest[r], 8);
            std::memcpy(ok, table.reachable[r], 8);
            std::memcpy(ok + 8, table.reachable[r], 8);
            const __m128i lowest = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lo));
            const __m128i reachable = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ok));
            for (; x + 16 <= width; x += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x));
                // SSE2 has no unsigned byte compare, so max(v, lowest) == v stands in for v >=
                // lowest; the AND clears cells that no value reaches.
                const __m128i black
                    = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, lowest), v), reachable);
                // movemask puts lane 0 in bit 0, and the reverse table moves it to bit 7 for each
                // byte.
                const unsigned m = unsigned(_mm_movemask_epi8(black));
                o[x / 8] = reversed.v[m & 0xFF];
                o[x / 8 + 1] = reversed.v[m >> 8];
            }
        }
#endif
        // This scalar loop does the whole row when the curve is not monotonic, and otherwise the
        // part left after the 16-pixel blocks.
        for (; x + 8 <= width; x += 8)
            o[x / 8] = table_byte(t, p + x, 8);
        size_t done = x / 8;
        // With a width of 21, the SSE loop covers 16 pixels, this loop is skipped, and the last 5
        // pixels fill o[2], leaving done at 3.
        if (x < width)
            o[done++] = table_byte(t, p + x, width - x);
        // Bytes past the width up to out_stride are zeroed, so padding is white.
        if (done < out_stride)
            std::memset(o + done, 0, out_stride - done);
    }
}
