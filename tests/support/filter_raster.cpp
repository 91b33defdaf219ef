// Test raster writer on libcupsimage's writer.
#include "tests/support/filter_raster.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

// Each page gets a zeroed header filled from its fields and then passed to adjust, followed by
// cupsHeight lines of bytes. The stream is closed even after a failure, and writing stops at the
// first refused header or short line.
bool write_test_raster(int fd, const std::vector<test_raster_page>& pages, bool compressed)
{
    cups_raster_t* r
        = cupsRasterOpen(fd, compressed ? CUPS_RASTER_WRITE_COMPRESSED : CUPS_RASTER_WRITE);
    if (!r)
        return false;
    bool ok = true;
    for (const test_raster_page& pg : pages) {
        cups_page_header2_t h;
        std::memset(&h, 0, sizeof h);
        std::strcpy(h.MediaClass, "PwgRaster");
        h.HWResolution[0] = pg.x_dpi;
        h.HWResolution[1] = pg.y_dpi;
        if (pg.x_dpi && pg.y_dpi) {
            // PageSize is in points; for example, 4800 pixels at 600 dpi give 4800 * 72 / 600 =
            // 576. With a zero resolution it stays 0 instead of dividing by zero.
            h.PageSize[0] = pg.width * 72 / pg.x_dpi;
            h.PageSize[1] = pg.height * 72 / pg.y_dpi;
        }
        h.NumCopies = pg.copies;
        h.cupsWidth = pg.width;
        h.cupsHeight = pg.height;
        h.cupsBitsPerPixel = pg.bits_per_pixel;
        h.cupsBitsPerColor = pg.bits_per_pixel > 8 ? 16 : pg.bits_per_pixel;
        // Depths up to 16 bits are one black channel; deeper pixels are written as RGB with
        // bits_per_pixel / 8 colors.
        h.cupsNumColors = pg.bits_per_pixel > 16 ? pg.bits_per_pixel / 8 : 1;
        // Rounds up to whole bytes: width 10 at 1 bit per pixel gives (10 + 7) / 8 = 2.
        h.cupsBytesPerLine = (pg.width * pg.bits_per_pixel + 7) / 8;
        h.cupsColorOrder = CUPS_ORDER_CHUNKED;
        h.cupsColorSpace = pg.bits_per_pixel > 16 ? CUPS_CSPACE_RGB : CUPS_CSPACE_K;
        // Runs after every derived field is set, so a test can override any of them; the line loop
        // below follows the adjusted cupsHeight and cupsBytesPerLine.
        if (pg.adjust)
            pg.adjust(h);
        if (!cupsRasterWriteHeader2(r, &h)) {
            ok = false;
            break;
        }
        std::vector<unsigned char> line(h.cupsBytesPerLine);
        for (unsigned y = 0; y < h.cupsHeight && ok; ++y) {
            for (unsigned x = 0; x < h.cupsBytesPerLine; ++x)
                line[x] = pg.pixel ? pg.pixel(x, y) : 0;
            // A zero-length line is skipped instead of being written.
            if (!line.empty()
                && cupsRasterWritePixels(r, line.data(), unsigned(line.size())) != line.size())
                ok = false;
        }
        if (!ok)
            break;
    }
    cupsRasterClose(r);
    return ok;
}

bool write_test_raster_file(const std::string& path, const std::vector<test_raster_page>& pages,
                            bool compressed)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = write_test_raster(fd, pages, compressed);
    // close runs even when writing failed, and a close error also makes the call fail.
    ok = (::close(fd) == 0) && ok;
    return ok;
}

namespace raster_patterns {

// Worked case: pixel (45, 70) has row 10 and col 5, and glyph 1*7 + 1*13 = 20. Since 20 % 9 = 2,
// it is no gap, and row 10 is not inside the hole, so the result is 255. The block at (0, 0) is
// glyph 0, so it is always blank.
uint8_t text(unsigned x, unsigned y)
{
    // 60-line text rows of which 40 carry glyphs; glyphs 30 pixels wide
    // with 10-pixel gaps and a hole in the middle.
    const unsigned row = y % 60, col = x % 40;
    if (row >= 40 || col >= 30)
        return 0;
    const unsigned glyph = (x / 40) * 7 + (y / 60) * 13;
    if (glyph % 9 == 0)
        return 0;  // word gap
    if (row > 10 && row < 30 && col > 8 && col < 22)
        return 0;
    return 255;
}

std::function<uint8_t(unsigned, unsigned)> gradient(unsigned width)
{
    return [width](unsigned x, unsigned) -> uint8_t {
        // Width 256 maps each x to itself, since 255 * 255 / 255 = 255; a width of 0 or 1 gives a
        // flat 0 instead of dividing by zero.
        return width > 1 ? uint8_t(x * 255u / (width - 1)) : 0;
    };
}

uint8_t noise(unsigned x, unsigned y)
{
    // A pure function of (x, y), so a page is the same on every run; the top byte of the mixed
    // value is returned.
    uint32_t v = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
    v ^= v >> 15;
    v *= 0x2C1B3C6Du;
    v ^= v >> 12;
    return uint8_t(v >> 24);
}

}  // namespace raster_patterns
