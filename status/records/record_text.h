// A NUL-padded text field of a record as text: UTF-8, read up to its NUL
// and never past the field (a full field has no terminator).
#pragma once

#include <QString>

#include <cstddef>
#include <cstring>

inline QString record_text(const char* field, size_t size)
{
    return QString::fromUtf8(field, int(strnlen(field, size)));
}

template <size_t N> QString record_text(const char (&field)[N])
{
    return record_text(field, N);
}
