// Sample pages for the benchmark and the demo: a text-like page, a gradient
// page and a photo-like page of 8-bit darkness values, written as CUPS
// raster with the tests' raster writer.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/filter_raster.h"

namespace sample {

enum class kind { text, gradient, photo };

inline const char* name(kind k)
{
    switch (k) {
    case kind::text:
        return "text";
    case kind::gradient:
        return "gradient";
    case kind::photo:
        return "photo";
    }
    return "?";
}

inline uint32_t hash(uint32_t x, uint32_t y)
{
    uint32_t v = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
    v ^= v >> 15;
    v *= 0x2C1B3C6Du;
    v ^= v >> 12;
    return v;
}

// One line of a page `width` x `height` at `dpi`.
inline void fill_line(kind k, unsigned width, unsigned height, unsigned dpi, unsigned y,
                      uint8_t* out)
{
    const unsigned margin = dpi / 2;  // half an inch of white
    std::memset(out, 0, width);
    if (y < margin || y + margin >= height)
        return;
    switch (k) {
    case kind::text: {
        // 12-point lines: glyph cells of about 0.1 x 0.12 inch, strokes of
        // about 1/60 inch, words of 2 to 9 glyphs, a short last line per
        // paragraph.
        const unsigned line_h = dpi / 6, cell_w = dpi / 10, stroke = dpi / 60 + 1;
        const unsigned row = (y - margin) / line_h, in_row = (y - margin) % line_h;
        if (in_row >= line_h * 7 / 10 || row % 9 == 8)
            return;
        const unsigned line_end = row % 9 == 7 ? width / 2 : width - margin;
        for (unsigned x = margin; x < line_end; ++x) {
            const unsigned cell = (x - margin) / cell_w, in_cell = (x - margin) % cell_w;
            const uint32_t h = hash(cell, row);
            if (h % 7 == 0 || in_cell >= cell_w * 8 / 10)
                continue;  // space between words, gap between glyphs
            const unsigned shape = h >> 8;
            const bool v1 = in_cell < stroke;
            const bool v2 = (shape & 1) && in_cell >= cell_w * 8 / 10 - stroke;
            const bool h1 = (shape & 2) && in_row < stroke;
            const bool h2
                = (shape & 4) && in_row >= line_h * 7 / 20 && in_row < line_h * 7 / 20 + stroke;
            const bool h3 = (shape & 8) && in_row + stroke >= line_h * 7 / 10;
            if (v1 || v2 || h1 || h2 || h3)
                out[x] = 255;
        }
        break;
    }
    case kind::gradient:
        for (unsigned x = margin; x + margin < width; ++x)
            out[x] = uint8_t((x - margin) * 255u / (width - 2 * margin));
        break;
    case kind::photo:
        // Smooth shapes with film grain.
        for (unsigned x = margin; x + margin < width; ++x) {
            const double fx = double(x) / dpi, fy = double(y) / dpi;
            double v = 128 + 70 * std::sin(fx * 1.3 + std::cos(fy * 0.7)) * std::cos(fy * 0.9)
                + 40 * std::sin((fx + fy) * 3.1);
            v += int(hash(x, y) % 61) - 30;
            out[x] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
        break;
    }
}

// Writes the pages as one raster stream of 8-bit gray through the tests'
// raster writer; each line is made once and read back pixel by pixel.
inline bool write_raster(const std::string& path, const std::vector<kind>& pages, unsigned width,
                         unsigned height, unsigned dpi, bool compressed)
{
    std::vector<test_raster_page> out;
    for (const kind k : pages) {
        test_raster_page page;
        page.width = width;
        page.height = height;
        page.x_dpi = page.y_dpi = dpi;
        auto line = std::make_shared<std::vector<uint8_t>>(width);
        auto line_y = std::make_shared<unsigned>(~0u);
        page.pixel = [=](unsigned x, unsigned y) {
            if (*line_y != y) {
                fill_line(k, width, height, dpi, y, line->data());
                *line_y = y;
            }
            return (*line)[x];
        };
        out.push_back(std::move(page));
    }
    return write_test_raster_file(path, out, compressed);
}

}  // namespace sample
