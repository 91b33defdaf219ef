// The page data buffer: reused page after page, grown by doubling.
#include "filter/page_data.h"

#include <cstdlib>
#include <cstring>

page_data::~page_data()
{
    close();
}

bool page_data::open(size_t capacity)
{
    // A reused buffer still holds the previous page's bytes; only length_ marks which of them are
    // valid.
    if (buffer_ && capacity_ >= capacity) {
        // The previous page's buffer is big enough: no new memory to touch.
        length_ = 0;
        failed_ = false;
        return true;
    }
    close();
    // A zero request becomes one byte, so calloc yields a real buffer and ok() can hold for an
    // empty page.
    if (capacity == 0)
        capacity = 1;
    buffer_ = static_cast<unsigned char*>(std::calloc(capacity, 1));
    if (!buffer_)
        return false;
    capacity_ = capacity;
    length_ = 0;
    failed_ = false;
    return true;
}

void page_data::close()
{
    std::free(buffer_);
    buffer_ = nullptr;
    capacity_ = 0;
    length_ = 0;
}

void page_data::append(const unsigned char* start, size_t len)
{
    if (failed_ || len == 0)
        return;
    // Comparing against capacity_ - length_ avoids computing length_ + len, which could overflow.
    if (!buffer_ || len > capacity_ - length_) {
        size_t cap = capacity_ ? capacity_ : 4096;
        // Doubling continues until the block fits: with capacity 4096, length 4000 and len 300,
        // cap becomes 8192.
        while (cap - length_ < len)
            cap *= 2;
        auto* grown = static_cast<unsigned char*>(std::realloc(buffer_, cap));
        // When realloc fails, the old buffer is kept and still owned; only failed_ marks the page
        // as lost.
        if (!grown) {
            failed_ = true;
            return;
        }
        buffer_ = grown;
        capacity_ = cap;
    }
    std::memcpy(buffer_ + length_, start, len);
    length_ += len;
}

void page_data::sink(unsigned char* start, size_t len, void* context)
{
    static_cast<page_data*>(context)->append(start, len);
}
