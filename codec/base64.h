// Base64 decoding of a status field, header-only so that the filter and the
// status service share it without linking each other. The text is read as
// if four "=" followed it; characters outside the alphabet and "=" are
// skipped; decoding ends after a group of fewer than three bytes or a
// malformed group.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace base64 {

constexpr int pad = -1;   // "="
constexpr int skip = -2;  // any character outside the alphabet

// Value 0 to 63 of an alphabet character, else pad or skip.
constexpr int value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    if (c == '=')
        return pad;
    return skip;
}

// Decodes a group of four values: 3 bytes for four alphabet values, 2 for
// three and a pad, 1 for two and two pads, 0 for any other arrangement.
inline int decode_group(const int v[4], uint8_t out[3])
{
    int alphabet = 0;
    while (alphabet < 4 && v[alphabet] >= 0)
        ++alphabet;
    for (int i = alphabet; i < 4; ++i)
        if (v[i] != pad)
            return 0;
    if (alphabet < 2)
        return 0;
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits = (bits << 6) | static_cast<uint32_t>(v[i] >= 0 ? v[i] : 0);
    out[0] = static_cast<uint8_t>(bits >> 16);
    out[1] = static_cast<uint8_t>(bits >> 8);
    out[2] = static_cast<uint8_t>(bits);
    return alphabet - 1;
}

// Hands the bytes of each well-formed group in turn to take(bytes, count),
// which returns false to stop. Stops after a group of fewer than three
// bytes and at a malformed group (which is not handed on).
template <typename Take> void decode_groups(const char* text, Take take)
{
    if (!text)
        return;
    const size_t length = std::strlen(text);
    int v[4];
    int collected = 0;
    for (size_t i = 0; i < length + 4; ++i) {
        const int x = value(i < length ? static_cast<unsigned char>(text[i]) : '=');
        if (x == skip)
            continue;
        v[collected++] = x;
        if (collected < 4)
            continue;
        collected = 0;
        uint8_t bytes[3];
        const int count = decode_group(v, bytes);
        if (count == 0 || !take(static_cast<const uint8_t*>(bytes), count) || count < 3)
            return;
    }
}

}  // namespace base64
