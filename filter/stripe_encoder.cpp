// Stripe-parallel page encoder: workers take stripes in order, code each as
// a JBIG image of its own, and whoever finishes the next stripe in order
// appends it to the page data, so only out-of-order stripes wait in memory.
#include "filter/stripe_encoder.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace {

constexpr size_t bih_size = 20;

struct stripe_sink {
    std::vector<uint8_t>* out;
    size_t skip;  // header bytes still to drop
};

void stripe_data_out(unsigned char* start, size_t len, void* context)
{
    auto* s = static_cast<stripe_sink*>(context);
    const size_t drop = std::min(s->skip, len);
    s->skip -= drop;
    s->out->insert(s->out->end(), start + drop, start + len);
}

constexpr size_t read_chunk = 1 << 18;

// Reads n bytes at `at`; what the file does not give reads as white.
void read_staged(int fd, uint8_t* into, size_t n, off_t at)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t got = pread(fd, into + done, n - done, at + off_t(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += size_t(got);
    }
    std::memset(into + done, 0, n - done);
}

bool all_zero(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i])
            return false;
    return true;
}

unsigned available_cpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return unsigned(n);
    }
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? unsigned(n) : 1;
}

}  // namespace

stripe_encoder::stripe_encoder(unsigned workers)
{
    if (workers == 0)
        workers = std::min(std::max(available_cpus(), 2u) - 1, 16u);

    // Workers inherit a mask with SIGTERM blocked, so the signal always
    // reaches the main thread, which decides about cancelling.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    for (unsigned i = 0; i < workers; ++i) {
        try {
            threads_.emplace_back([this] { run(); });
        } catch (const std::exception&) {
            break;  // fewer workers; with none, finish() codes inline
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

stripe_encoder::~stripe_encoder()
{
    {
        std::lock_guard<std::mutex> lk(mutex_);
        stopping_ = true;
    }
    work_cv_.notify_all();
    for (auto& t : threads_)
        t.join();
}

void stripe_encoder::begin(const page& p, page_data& out)
{
    std::unique_lock<std::mutex> lk(mutex_);
    page_ = p;
    out_ = &out;
    if (page_.data_width > page_.width)
        page_.data_width = page_.width;
    table_ = make_halftone_table(p.tone, p.toner_save);
    bytes_per_row_ = aligned_line_width(p.width) / 8;
    stripe_count_ = (p.height + jbig_stripe_lines - 1) / jbig_stripe_lines;
    slots_.clear();
    slots_.resize(stripe_count_);
    queued_ = taken_ = joined_ = 0;
    failed_ = false;
    white_ready_ = false;
    white_stripe_.clear();
    if (stripe_count_ == 0) {
        // No stripe to carry the header: the image is the header alone.
        lk.unlock();
        jbig_encode(aligned_line_width(p.width), 0, nullptr, page_data::sink, &out);
    }
}

void stripe_encoder::queue_up_to(uint64_t stripes, uint64_t staged)
{
    for (uint64_t k = queued_; k < stripes; ++k) {
        const uint64_t first = k * jbig_stripe_lines;
        const uint64_t lines = std::min(jbig_stripe_lines, page_.height - first);
        slots_[k].valid_lines = staged > first ? std::min(lines, staged - first) : 0;
    }
    if (stripes > queued_) {
        queued_ = stripes;
        work_cv_.notify_all();
    }
}

void stripe_encoder::lines_ready(uint64_t lines)
{
    std::lock_guard<std::mutex> lk(mutex_);
    const uint64_t complete = lines >= page_.height ? stripe_count_ : lines / jbig_stripe_lines;
    queue_up_to(complete, lines);
}

bool stripe_encoder::finish(uint64_t staged)
{
    std::vector<uint8_t> bits, out;
    std::unique_lock<std::mutex> lk(mutex_);
    queue_up_to(stripe_count_, staged);
    // Code stripes here too rather than wait idle.
    while (taken_ < queued_)
        code_next(lk, bits, out);
    done_cv_.wait(lk, [this] { return joined_ == stripe_count_; });
    slots_.clear();
    page_ = page {};
    const bool ok = !failed_ && out_->ok();
    out_ = nullptr;
    return ok;
}

void stripe_encoder::run()
{
    std::vector<uint8_t> bits, out;
    std::unique_lock<std::mutex> lk(mutex_);
    for (;;) {
        work_cv_.wait(lk, [this] { return stopping_ || taken_ < queued_; });
        if (stopping_)
            return;
        code_next(lk, bits, out);
    }
}

void stripe_encoder::code_next(std::unique_lock<std::mutex>& lk, std::vector<uint8_t>& bits,
                               std::vector<uint8_t>& out)
{
    const uint64_t k = taken_++;
    const uint64_t valid = slots_[k].valid_lines;
    lk.unlock();
    bool ok = true;
    try {
        encode_stripe(k, valid, bits, out);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    lk.lock();
    if (!ok)
        failed_ = true;
    slots_[k].data.swap(out);
    out.clear();
    slots_[k].done = true;
    while (joined_ < stripe_count_ && slots_[joined_].done) {
        std::vector<uint8_t>& d = slots_[joined_].data;
        if (!d.empty())
            out_->append(d.data(), d.size());
        std::vector<uint8_t>().swap(d);
        ++joined_;
    }
    if (joined_ == stripe_count_)
        done_cv_.notify_all();
}

void stripe_encoder::encode_stripe(uint64_t index, uint64_t valid_lines, std::vector<uint8_t>& bits,
                                   std::vector<uint8_t>& out)
{
    const uint64_t first = index * jbig_stripe_lines;
    const uint64_t lines = std::min(jbig_stripe_lines, page_.height - first);
    const size_t bpr = size_t(bytes_per_row_);
    bits.resize(size_t(lines) * bpr);
    if (valid_lines > 0 && page_.fd < 0) {
        halftone_rows(table_, page_.pixels + first * page_.stride, page_.stride,
                      size_t(page_.data_width), first, size_t(valid_lines), bits.data(), bpr);
    } else if (valid_lines > 0) {
        // A few rows at a time, at most about 256 KB however wide.
        const uint64_t step = std::max<uint64_t>(1, read_chunk / std::max<size_t>(page_.stride, 1));
        thread_local std::vector<uint8_t> staged;
        for (uint64_t y = 0; y < valid_lines; y += step) {
            const uint64_t rows = std::min(step, valid_lines - y);
            const size_t n = size_t(rows) * page_.stride;
            staged.resize(n);
            read_staged(page_.fd, staged.data(), n, off_t((first + y) * page_.stride));
            halftone_rows(table_, staged.data(), page_.stride, size_t(page_.data_width), first + y,
                          size_t(rows), bits.data() + y * bpr, bpr);
        }
    }
    std::memset(bits.data() + valid_lines * bpr, 0, size_t(lines - valid_lines) * bpr);

    // Every full white stripe after the first codes to the same bytes:
    // margins, blank pages and the lines a short input never sent.
    const bool cacheable = index > 0 && lines == jbig_stripe_lines
        && (valid_lines == 0 || all_zero(bits.data(), bits.size()));
    if (cacheable) {
        std::lock_guard<std::mutex> lk(mutex_);
        if (white_ready_) {
            out = white_stripe_;
            return;
        }
    }

    out.clear();
    stripe_sink sink {&out, index == 0 ? 0 : bih_size};
    jbig_encode(bytes_per_row_ * 8, lines, bits.data(), stripe_data_out, &sink);

    if (cacheable) {
        std::lock_guard<std::mutex> lk(mutex_);
        if (!white_ready_) {
            white_stripe_ = out;
            white_ready_ = true;
        }
    }
    if (index == 0 && out.size() >= bih_size) {
        // The header announces the whole page, not this stripe (YD, bytes
        // 8 to 11, big-endian).
        const uint64_t h = page_.height;
        out[8] = uint8_t(h >> 24);
        out[9] = uint8_t(h >> 16);
        out[10] = uint8_t(h >> 8);
        out[11] = uint8_t(h);
    }
}
