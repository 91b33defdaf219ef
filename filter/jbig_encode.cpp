// The one JBIG-KIT encode sequence of the filter.
#include "filter/jbig_encode.h"

extern "C" {
#include <jbig.h>
}

uint64_t aligned_line_width(uint64_t width)
{
    return (((width + 7) & ~uint64_t(7)) + 63) & ~uint64_t(63);
}

void jbig_encode(unsigned long width, unsigned long height, unsigned char* bits, jbig_sink sink,
                 void* context)
{
    // JBIG-KIT keeps the plane list until jbg_enc_free.
    unsigned char* planes[1] = {bits};
    jbg_enc_state s;
    jbg_enc_init(&s, width, height, 1, planes, sink, context);
    jbg_enc_layers(&s, 0);
    jbg_enc_options(&s, 0, jbig_page_options, jbig_stripe_lines, 0, 0);
    jbg_enc_out(&s);
    jbg_enc_free(&s);
}
