// JBIG read-back on libjbig's decoder.
#include "tests/support/filter_jbig.h"

extern "C" {
#include <jbig.h>
}

bool decoded_jbig::ok() const
{
    return result == JBG_EOK;
}

// Rows are packed (width + 7) / 8 bytes each, with the leftmost pixel in the top bit. For example,
// width 10 gives 2 bytes per row, and pixel (9, 1) is bit 6 of bits[3]. There is no bounds check,
// so callers keep x < width and y < height, with ok() true.
bool decoded_jbig::black(unsigned long x, unsigned long y) const
{
    const size_t bpl = (width + 7) / 8;
    return (bits[y * bpl + x / 8] >> (7 - x % 8)) & 1;
}

decoded_jbig decode_jbig(const uint8_t* data, size_t len)
{
    decoded_jbig out;
    jbg_dec_state s;
    jbg_dec_init(&s);
    size_t cnt = 0;
    // The whole buffer is fed in one call; cnt reports how many bytes the decoder used, which can
    // be fewer than len.
    out.result = jbg_dec_in(&s, const_cast<unsigned char*>(data), len, &cnt);
    out.consumed = cnt;
    if (out.result == JBG_EOK) {
        out.width = jbg_dec_getwidth(&s);
        out.height = jbg_dec_getheight(&s);
        // Only plane 0 is read, and it is copied into bits before jbg_dec_free releases the
        // decoder's memory.
        const unsigned char* img = jbg_dec_getimage(&s, 0);
        const size_t n = jbg_dec_getsize(&s);
        if (img)
            out.bits.assign(img, img + n);
    }
    jbg_dec_free(&s);
    return out;
}

// Reads fixed offsets, so b must point at 20 readable bytes; byte 3 is skipped.
jbig_header read_jbig_header(const uint8_t* b)
{
    auto be32 = [](const uint8_t* p) {
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    jbig_header h {};
    h.dl = b[0];
    h.d = b[1];
    h.planes = b[2];
    h.xd = be32(b + 4);
    h.yd = be32(b + 8);
    h.l0 = be32(b + 12);
    h.mx = b[16];
    h.my = b[17];
    h.order = b[18];
    h.options = b[19];
    return h;
}

jbig_markers count_jbig_markers(const uint8_t* data, size_t len)
{
    jbig_markers m;
    // The scan starts past the 20-byte header. Each 0xFF is consumed together with the byte after
    // it, so the second byte of a pair is never taken for a new escape; a 0xFF in the last byte is
    // not counted.
    for (size_t i = 20; i + 1 < len; ++i) {
        if (data[i] != 0xFF)
            continue;
        const uint8_t k = data[i + 1];
        if (k == 0x00) {
            ++i;  // stuffed data byte
        } else if (k == 0x02) {
            ++m.sdnorm;
            ++i;
        } else if (k == 0x03) {
            ++m.sdrst;
            ++i;
        } else {
            ++m.other;
            ++i;
        }
    }
    return m;
}
