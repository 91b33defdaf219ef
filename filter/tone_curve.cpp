// Tone curves for brightness and contrast.
#include "filter/tone_curve.h"

#include <algorithm>
#include <cmath>

// Static storage starts zeroed, so apply_tone_table before any build_tone_table maps every byte to
// 0.
uint16_t tone_table[256];

namespace {

constexpr int level_limit = 75;

int clamp_level(int level)
{
    return std::clamp(level, -level_limit, level_limit);
}

int scaled_brightness(int level)
{
    // Levels are clamped first: 75 gives trunc(75 × 2.55) = 191 and -75 gives -191.
    return static_cast<int>(std::trunc(clamp_level(level) * 2.55));
}

int scaled_contrast(int level)
{
    // At the clamp of 75 this gives trunc(95.25) = 95.
    return static_cast<int>(std::trunc(clamp_level(level) * 1.27));
}

// Truncates toward zero into 0 to 255; NaN counts as 0.
int to_byte(double v)
{
    if (!(v > 0.0))
        return 0;
    if (v >= 255.0)
        return 255;
    return static_cast<int>(v);
}

}  // namespace

int brightness_adjust(int value, int sb)
{
    // Beyond +-255 the divisions below would reach zero.
    const int64_t s = std::clamp(sb, -255, 255);
    const int64_t i = value;
    if (s > 0) {
        // For s 191, q = 65536 / 65 = 1008, so 100 maps to 25600 / 1008 = 25.
        const int64_t q = 65536 / (256 - s);
        return static_cast<int>((i * 256) / q);
    }
    if (s < 0) {
        // For s -191, q = 65536 / 191 = 343, so 100 maps to 100 + 39680 / 343 = 215, moving the
        // value toward 255.
        const int64_t q = 65536 / (-s);
        return static_cast<int>(i + ((255 - i) * 256) / q);
    }
    return value;
}

int contrast_adjust(int l, int sc)
{
    if (l > 255)
        return 255;
    if (l < 0)
        l = 0;
    // At +-127 the exponent becomes infinite or zero.
    sc = std::clamp(sc, -126, 126);
    if (sc == 0)
        return l;
    // For sc 95, p = 127 / 32 ≈ 3.97, so 64 maps to trunc(127 × (64 / 127.5)^3.97) = 8.
    const double p = sc > 0 ? 127.0 / (127 - sc) : (sc + 127) / 127.0;
    if (l <= 127)
        return to_byte(std::trunc(127.0 * std::pow(l / 127.5, p)));
    // The upper half mirrors the lower about 255: 191 maps to 255 − 8 = 247, and 0 and 255 stay
    // fixed.
    return to_byte(255 - std::trunc(127.0 * std::pow((255 - l) / 127.5, p)));
}

void build_tone_table(int brightness, int contrast)
{
    const int sb = scaled_brightness(brightness);
    const int sc = scaled_contrast(contrast);
    for (int i = 0; i < 256; ++i) {
        const int l = brightness_adjust(i, sb);
        tone_table[i] = static_cast<uint16_t>(std::clamp(contrast_adjust(l, sc), 0, 255));
    }
    // The darkest input takes its neighbour's value rather than its own.
    tone_table[255] = tone_table[254];
}

void apply_tone_table(uint8_t* buf, size_t len)
{
    if (!buf)
        return;
    for (size_t k = 0; k < len; ++k)
        buf[k] = static_cast<uint8_t>(tone_table[buf[k]] & 0xFF);
}

void build_tone_table_gamma(uint16_t table[256], int brightness, int contrast, float gamma)
{
    if (!table)
        return;
    const int sb = scaled_brightness(brightness);
    const int sc = scaled_contrast(contrast);
    // Each toned value is raised to 1/gamma on a 0-to-1 scale: with gamma 2, 64 becomes trunc(255
    // × √(64 / 255)) = 127.
    const double exponent = 1.0 / static_cast<double>(gamma);
    for (int i = 0; i < 256; ++i) {
        const int l = brightness_adjust(i, sb);
        const int m = contrast_adjust(l, sc);
        table[i]
            = static_cast<uint16_t>(to_byte(std::trunc(255.0 * std::pow(m / 255.0, exponent))));
    }
    table[255] = table[254];
}

void reverse_bytes(uint8_t* buf, int width, int height)
{
    if (!buf || width <= 0 || height <= 0)
        return;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    // The width × height bytes are reversed as one run, so rows of width bytes come out in reverse
    // order, each one reversed.
    std::reverse(buf, buf + n);
}
