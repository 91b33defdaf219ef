// Text copy into the fixed-size fields of the CUPS query records: a value
// longer than the field is cut so that it always ends in a NUL.
#pragma once

#include <cstddef>
#include <cstring>

inline void cups_copy_text(char* dst, size_t size, const char* src)
{
    if (!dst || size == 0)
        return;
    size_t n = src ? strnlen(src, size - 1) : 0;
    if (n)
        memcpy(dst, src, n);
    dst[n] = '\0';
}
