// JBIG read-back for tests: libjbig's decoder turns one image entity back
// into a bit page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct decoded_jbig {
    int result = -1;      // libjbig's result; JBG_EOK when complete
    size_t consumed = 0;  // bytes the decoder took
    unsigned long width = 0;
    unsigned long height = 0;
    std::vector<uint8_t> bits;  // rows of (width + 7) / 8 bytes, MSB first
    bool ok() const;
    bool black(unsigned long x, unsigned long y) const;
};

decoded_jbig decode_jbig(const uint8_t* data, size_t len);
inline decoded_jbig decode_jbig(const std::vector<uint8_t>& v)
{
    return decode_jbig(v.data(), v.size());
}

// The 20-byte header fields of an image entity (big-endian numbers).
struct jbig_header {
    unsigned dl, d, planes;
    uint32_t xd, yd, l0;
    unsigned mx, my, order, options;
};
jbig_header read_jbig_header(const uint8_t* bih);

// Number of stripe-end markers of each kind in a single-plane, single-layer
// entity (the escape byte 0xFF is followed by 0x02 SDNORM or 0x03 SDRST;
// an 0xFF inside coded data is always followed by 0x00).
struct jbig_markers {
    size_t sdnorm = 0, sdrst = 0, other = 0;
};
jbig_markers count_jbig_markers(const uint8_t* data, size_t len);
