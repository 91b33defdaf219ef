// The page data buffer: the JBIG output of the page in progress. It has one
// owner (the job, or the whole-page step) and is lent to the encoder that
// fills it; the stripe encoder appends only under its own lock.
#pragma once

#include <cstddef>

class page_data {
public:
    page_data() = default;
    ~page_data();
    page_data(const page_data&) = delete;
    page_data& operator=(const page_data&) = delete;

    // Starts a page: empty, at the start of a buffer of at least `capacity`
    // bytes (the previous page's when it is big enough, else a new zeroed
    // one). False when the memory cannot be had.
    bool open(size_t capacity);
    // Frees the buffer.
    void close();

    // Appends a block, growing the buffer when the JBIG output is longer
    // than the bit page (tiny pages, noise). Once growing failed, what comes
    // after is dropped and ok() stays false until the next open().
    void append(const unsigned char* start, size_t len);
    // JBIG-KIT's data callback; context is the page_data.
    static void sink(unsigned char* start, size_t len, void* context);

    const unsigned char* data() const { return buffer_; }
    size_t size() const { return length_; }
    bool ok() const { return buffer_ && !failed_; }

private:
    unsigned char* buffer_ = nullptr;
    size_t capacity_ = 0;
    size_t length_ = 0;
    bool failed_ = false;
};
