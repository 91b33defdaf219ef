// Halftones and JBIG-codes a page one 128-line stripe at a time on a small
// pool of worker threads. With the stripe-reset option every stripe is coded
// independently, so each stripe is its own JBIG image; the first stripe's
// header (carrying the full page height) and the stripes' data joined in
// order are byte for byte the whole-page encoder's output. Stripes can be
// queued while the page is still being staged.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "filter/halftone.h"
#include "filter/jbig_encode.h"
#include "filter/page_data.h"

class stripe_encoder {
public:
    struct page {
        // The page: darkness bytes, row after row, either in memory or in a
        // file from offset 0 (read a stripe at a time with positioned
        // reads, so the page never sits in memory whole).
        const uint8_t* pixels = nullptr;
        int fd = -1;
        size_t stride = 0;    // bytes from one row to the next
        uint64_t width = 0;   // pixels
        uint64_t height = 0;  // lines
        // Columns that hold raster data; the rest of each line is white
        // (the staged bytes there are raw zeros, which a tone curve could
        // darken). Must not exceed width.
        uint64_t data_width = 0;
        // Tone curve applied on the way (256 entries, low 8 bits), or null
        // when the pixels are already toned.
        const uint16_t* tone = nullptr;
        bool toner_save = false;
    };

    // workers 0: one fewer than the CPUs this process may run on (at least
    // one); the caller's thread reads the page meanwhile and helps code it
    // once staged.
    explicit stripe_encoder(unsigned workers = 0);
    ~stripe_encoder();
    stripe_encoder(const stripe_encoder&) = delete;
    stripe_encoder& operator=(const stripe_encoder&) = delete;

    unsigned worker_count() const { return unsigned(threads_.size()); }

    // Starts a page; its JBIG data will be appended to `out`, which the
    // caller has opened and keeps until finish() returns.
    void begin(const page& p, page_data& out);
    // Lines [0, lines) are staged: queue every stripe they complete.
    void lines_ready(uint64_t lines);
    // Queues the remaining stripes, of which only lines below `staged` are
    // read (the rest is white), and waits until the whole page is joined.
    // False when memory ran out.
    bool finish(uint64_t staged);

private:
    struct slot {
        uint64_t valid_lines = 0;  // lines of this stripe to read
        bool done = false;
        std::vector<uint8_t> data;
    };

    void run();
    void encode_stripe(uint64_t index, uint64_t valid_lines, std::vector<uint8_t>& bits,
                       std::vector<uint8_t>& out);
    // Takes the next queued stripe, codes it and joins what is in order.
    // Called with the lock held; returns with it held.
    void code_next(std::unique_lock<std::mutex>& lk, std::vector<uint8_t>& bits,
                   std::vector<uint8_t>& out);
    void queue_up_to(uint64_t stripes, uint64_t staged);

    std::mutex mutex_;
    std::condition_variable work_cv_;
    std::condition_variable done_cv_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;

    // The page in progress, guarded by mutex_.
    page page_;
    page_data* out_ = nullptr;
    halftone_table table_;
    uint64_t bytes_per_row_ = 0;
    uint64_t stripe_count_ = 0;
    std::vector<slot> slots_;
    uint64_t queued_ = 0;  // stripes [0, queued_) may be taken
    uint64_t taken_ = 0;   // stripes [0, taken_) are taken
    uint64_t joined_ = 0;  // stripes [0, joined_) are in the page data
    bool failed_ = false;
    // The coded bytes of a full white stripe of this page, once known.
    bool white_ready_ = false;
    std::vector<uint8_t> white_stripe_;
};
