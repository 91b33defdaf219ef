// The page encoder in process: halftone against an independent dither, the
// stripe-parallel JBIG output against one whole-page encode, the record and
// data it sends, and the chunked send with its retries.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "filter/halftone.h"
#include "filter/page_encoder.h"
#include "filter/stripe_encoder.h"
#include "filter/tone_curve.h"
#include "tests/filter/reference_dither.h"
#include "tests/support/filter_jbig.h"
#include "tests/support/syscall_state.h"

namespace {

using pixel_fn = std::function<uint8_t(size_t x, size_t y)>;

// Builds a row-major page of one byte per pixel, w bytes per row with no padding, so pixel (x, y)
// sits at y * w + x; in these tests 0 prints white and 255 prints black.
std::vector<uint8_t> make_page(size_t w, size_t h, const pixel_fn& f)
{
    std::vector<uint8_t> p(w * h);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x)
            p[y * w + x] = f(x, y);
    return p;
}

// The stripe-parallel encoder's output for a page.
std::vector<uint8_t> encode_striped(const std::vector<uint8_t>& px, size_t w, size_t h, bool toner,
                                    unsigned workers, size_t staged = SIZE_MAX)
{
    page_data data;
    // The buffer starts at one bit per pixel of the 64-aligned width, for example 300 pixels give
    // 320 / 8 = 40 bytes a line; an encoding larger than that makes it grow, which the stripe test
    // counts.
    EXPECT_TRUE(data.open(reference::round64(w) / 8 * h));
    {
        // The encoder has its own block so it is destroyed before the page data is copied out
        // below.
        stripe_encoder enc(workers);
        stripe_encoder::page p;
        p.pixels = px.data();
        p.stride = w;
        p.width = w;
        // Stride, width and data width are all w because make_page packs rows with no padding.
        p.data_width = w;
        p.height = h;
        p.toner_save = toner;
        enc.begin(p, data);
        // finish is told how many lines were handed over; the default SIZE_MAX is clamped to h, so
        // a whole page is staged unless a case asks for fewer.
        EXPECT_TRUE(enc.finish(std::min(staged, h)));
    }
    return std::vector<uint8_t>(data.data(), data.data() + data.size());
}

// One whole-page JBIG-KIT encode of the reference dither.
std::vector<uint8_t> encode_whole(const std::vector<uint8_t>& px, size_t w, size_t h, bool toner)
{
    // The reference path dithers to the 64-aligned width and then runs one JBIG encode over the
    // whole bitmap, with no stripes and no workers.
    const size_t w64 = reference::round64(w);
    std::vector<uint8_t> bits = reference::dither(px.data(), w, h, w64, toner);
    page_data data;
    EXPECT_TRUE(data.open(bits.size()));
    jbig_encode_bitmap(data, w64, h, bits.data());
    return std::vector<uint8_t>(data.data(), data.data() + data.size());
}

// A multiplicative integer hash of x and y whose top 8 bits give fixed noise that compresses
// poorly; the same page comes out on every run.
uint8_t noise_byte(size_t x, size_t y)
{
    uint32_t v = uint32_t(x) * 2654435761u ^ uint32_t(y) * 2246822519u;
    v ^= v >> 13;
    v *= 3266489917u;
    return uint8_t(v >> 24);
}

// Dark 240 blocks, 15 pixels wide and 34 lines high, on a 23 by 50 grid, with every block where (x
// / 23 + y / 50) % 5 is 0 left light at 3. For example (0, 0) gives 3, while (23, 0) gives 240.
uint8_t text_like(size_t x, size_t y)
{
    return (y % 50 < 34 && x % 23 < 15 && (x / 23 + y / 50) % 5 != 0) ? 240 : 3;
}

// Widths round up to the next multiple of 64 and 0 stays 0, for example 4902 becomes 77 * 64 =
// 4928.
TEST(PageEncoder, AlignedLineWidth)
{
    const std::pair<uint64_t, uint64_t> cases[] = {
        {0, 0}, {1, 64}, {63, 64}, {64, 64}, {65, 128}, {4760, 4800}, {4902, 4928},
    };
    for (auto [w, want] : cases)
        EXPECT_EQ(aligned_line_width(w), want) << w;
}

// The per-job table folds the tone curve and toner saving into the dither;
// every level pair, both toner settings and a curve that is not monotonic
// must give the reference's bits for every value in every cell.
TEST(PageEncoder, HalftoneTableFoldsToneAndTonerSave)
{
    // 16 lines of 8 + 256 * 8 + 5 pixels: every value in every column of
    // every threshold row, a row length that is no multiple of 8 or 16.
    const size_t w = 8 + 256 * 8 + 5, h = 16;
    // Each 8-pixel cell shares the value (x / 8 + 3y) % 256, so the cell's pixels meet all 8
    // threshold columns, and 16 lines meet each of the 8 threshold rows twice.
    std::vector<uint8_t> px(w * h);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x)
            px[y * w + x] = uint8_t((x / 8 + y * 3) % 256);
    // For 2061 pixels this is 2112, 33 blocks of 64, so the last bits of each line are padding.
    const size_t w64 = reference::round64(w);

    // Because 37 is odd, (v * 37) % 256 visits every byte value once, which makes a curve that is
    // not monotonic; bit 0x100 checks that only the low byte is read.
    uint16_t wavy[256];
    for (int v = 0; v < 256; ++v)
        wavy[v] = uint16_t((v * 37) % 256 | 0x100);  // high byte is not used
    std::vector<std::pair<const uint16_t*, std::string>> curves;
    const int levels[] = {-75, -60, -45, -30, -15, 0, 15, 30, 45, 60, 75};
    std::vector<std::vector<uint16_t>> built;
    for (int b : levels)
        for (int c : levels) {
            // Each result is copied out at once, so the next build_tone_table call cannot change
            // the 121 tables already kept.
            build_tone_table(b, c);
            built.emplace_back(tone_table, tone_table + 256);
        }
    // Pointers are taken only after built is full, because pushing into built earlier could
    // reallocate it and leave them dangling.
    for (size_t i = 0; i < built.size(); ++i)
        curves.emplace_back(built[i].data(), "levels " + std::to_string(i));
    curves.emplace_back(wavy, "not monotonic");
    curves.emplace_back(nullptr, "no curve");

    for (const auto& [curve, name] : curves) {
        for (bool toner : {false, true}) {
            SCOPED_TRACE(name + (toner ? " toner" : ""));
            const halftone_table table = make_halftone_table(curve, toner);
            // The reference receives pixels already passed through the curve, while halftone_rows
            // gets the raw pixels, so the table alone must apply the curve.
            std::vector<uint8_t> toned(px);
            for (auto& v : toned)
                v = curve ? uint8_t(curve[v] & 0xFF) : v;
            // Filling with 0xAA makes any output byte that halftone_rows leaves unwritten show up
            // as a mismatch.
            std::vector<uint8_t> got(w64 / 8 * h, 0xAA);
            halftone_rows(table, px.data(), w, w, 0, h, got.data(), w64 / 8);
            ASSERT_TRUE(got == reference::dither(toned.data(), w, h, w64, toner));
        }
    }
    // A permuted curve must clear the monotonic flag.
    EXPECT_FALSE(make_halftone_table(wavy, false).monotonic);
}

struct equal_case {
    const char* name;
    size_t width, height;
    pixel_fn pixel;
    bool toner;
    unsigned workers;
    size_t staged = SIZE_MAX;  // lines handed over; the rest must print white
};

// The joined stripes must be the whole-page encoder's bytes, and they must
// decode to the independent dither.
TEST(PageEncoder, StripesJoinToTheWholePageEncoding)
{
    // A fixed seed keeps the random pages the same on every run.
    std::mt19937 rng(7);
    std::vector<uint8_t> random_bytes(700 * 1000);
    for (auto& b : random_bytes)
        b = uint8_t(rng());
    // Rows step by 700 whatever the case's width, wrapping modulo the buffer size, so narrow or
    // tall pages still read defined bytes.
    const pixel_fn random
        = [&](size_t x, size_t y) { return random_bytes[(y * 700 + x) % random_bytes.size()]; };
    const pixel_fn gradient = [](size_t x, size_t y) { return uint8_t((x + y / 3) % 256); };
    const pixel_fn white = [](size_t, size_t) { return uint8_t(0); };
    const pixel_fn black = [](size_t, size_t) { return uint8_t(255); };
    const equal_case cases[] = {
        {"random", 700, 1000, random, false, 3},
        {"random toner", 640, 300, random, true, 8},
        {"text", 1000, 777, text_like, false, 2},
        {"gradient", 513, 640, gradient, false, 4},
        {"gradient toner", 200, 385, gradient, true, 1},
        {"noise tall", 96, 2049, noise_byte, false, 5},
        {"tiny", 1, 1, black, false, 2},
        {"one line", 65, 1, random, false, 2},
        {"127 lines", 130, 127, random, false, 2},
        {"128 lines", 130, 128, random, false, 2},
        {"129 lines", 130, 129, random, false, 2},
        {"257 lines", 7, 257, random, false, 3},
        {"white", 4760, 300, white, false, 4},
        {"black", 300, 260, black, false, 4},
        {"empty", 64, 0, white, false, 2},
        {"margins", 900, 1300,
         [](size_t x, size_t y) { return y >= 300 && y < 520 ? text_like(x, y) : uint8_t(0); },
         false, 3},
        {"short input", 500, 1000, noise_byte, false, 4, 200},
        {"nothing staged", 500, 700, noise_byte, true, 2, 0},
    };
    size_t outgrew_bit_page = 0;  // the page data buffer had to grow
    for (const equal_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> px = make_page(c.width, c.height, c.pixel);
        const std::vector<uint8_t> striped
            = encode_striped(px, c.width, c.height, c.toner, c.workers, c.staged);
        // Lines that were never staged must come out white, so the reference gets zeros there;
        // this runs after the striped encode, which still saw the original pixels.
        if (c.staged < c.height)
            std::fill(px.begin() + std::ptrdiff_t(c.staged * c.width), px.end(), 0);
        const std::vector<uint8_t> whole = encode_whole(px, c.width, c.height, c.toner);
        ASSERT_EQ(striped.size(), whole.size());
        // The stripe-parallel output must match the single encode byte for byte, not just decode
        // alike.
        EXPECT_TRUE(striped == whole);
        // This adds one for each case whose encoding is larger than the bit-page capacity opened
        // in encode_striped.
        outgrew_bit_page += striped.size() > reference::round64(c.width) / 8 * c.height;
        // A page of no lines has nothing to decode.
        if (c.height == 0)
            continue;
        const decoded_jbig d = decode_jbig(striped);
        ASSERT_TRUE(d.ok());
        EXPECT_EQ(d.consumed, striped.size());
        const size_t w64 = reference::round64(c.width);
        // The decoder sees the 64-aligned width, because padding columns are encoded as well.
        ASSERT_EQ(d.width, w64);
        ASSERT_EQ(d.height, c.height);
        EXPECT_TRUE(d.bits == reference::dither(px.data(), c.width, c.height, w64, c.toner));
    }
    EXPECT_GE(outgrew_bit_page, 3u);  // tiny pages and noise
}

TEST(PageEncoder, HeaderCarriesTheSettingsAndOneResetPerStripe)
{
    // The header's xd is round64(300) = 320; with l0 = 128, 7 stripes cover 896 lines and the 8th
    // holds the remaining 104.
    const size_t w = 300, h = 1000;  // 8 stripes, the last 104 lines
    const std::vector<uint8_t> px = make_page(w, h, noise_byte);
    const std::vector<uint8_t> out = encode_striped(px, w, h, false, 3);
    ASSERT_GE(out.size(), 20u);
    const jbig_header bih = read_jbig_header(out.data());
    EXPECT_EQ(bih.dl, 0u);
    EXPECT_EQ(bih.d, 0u);
    EXPECT_EQ(bih.planes, 1u);
    EXPECT_EQ(bih.xd, 320u);
    EXPECT_EQ(bih.yd, 1000u);
    EXPECT_EQ(bih.l0, 128u);
    EXPECT_EQ(bih.mx, 0u);
    EXPECT_EQ(bih.my, 0u);
    EXPECT_EQ(bih.order, 0u);
    EXPECT_EQ(bih.options, 0x40u);  // LRLTWO; SDRST and DELAY_AT are not in the header
    const jbig_markers m = count_jbig_markers(out.data(), out.size());
    // There is one SDRST marker per stripe, 8 here, and no SDNORM or other marker.
    EXPECT_EQ(m.sdrst, 8u);
    EXPECT_EQ(m.sdnorm, 0u);
    EXPECT_EQ(m.other, 0u);
    // The data ends with the last stripe's reset marker, escape byte 0xFF and then 0x03.
    EXPECT_EQ(out[out.size() - 2], 0xFF);
    EXPECT_EQ(out.back(), 0x03);
}

struct dither_case {
    const char* name;
    uint8_t value;
    bool toner;
    // black at (x mod 8, y mod 8)?
    std::function<bool(int, int)> expect;
};

TEST(PageEncoder, ThresholdEdges)
{
    // These cases show that a pixel prints black only when its value exceeds its cell's threshold.
    // Value 1 never does, so the smallest threshold is 1 and the test is strict; 252 stays white
    // only at (7, 3), and 253 is black everywhere.
    const dither_case cases[] = {
        {"value 1 stays white", 1, false, [](int, int) { return false; }},
        {"value 2 only at the threshold of 1", 2, false,
         [](int x, int y) { return x == 3 && y == 3; }},
        {"value 252 white only at 252", 252, false,
         [](int x, int y) { return !(x == 7 && y == 3); }},
        {"value 253 black", 253, false, [](int, int) { return true; }},
        {"toner save halves 255 to 127", 255, true,
         [](int x, int y) { return reference::thresholds[y][x] < 127; }},
    };
    const size_t w = 70, h = 20;  // padding to 128: columns 70 to 127 white
    for (const dither_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> px(w * h, c.value);
        // Each page is encoded by the striped encoder with two workers and checked through the
        // decoder, pixel by pixel.
        const decoded_jbig d = decode_jbig(encode_striped(px, w, h, c.toner, 2));
        ASSERT_TRUE(d.ok());
        ASSERT_EQ(d.width, 128u);
        size_t black_cells = 0;
        for (size_t y = 0; y < h; ++y) {
            for (size_t x = 0; x < 128; ++x) {
                const bool want = x < w && c.expect(int(x % 8), int(y % 8));
                ASSERT_EQ(d.black(x, y), want) << x << "," << y;
                // Only the first 8 by 8 tile is counted; with toner saving, 37 of its 64
                // thresholds lie below 127.
                black_cells += (y < 8 && x < 8 && want);
            }
        }
        if (c.toner) {
            EXPECT_EQ(black_cells, 37u);
        }
    }
}

// Captures standard error into a file while alive.
class stderr_capture {
public:
    stderr_capture()
    {
        // Buffered stderr text is flushed first, so it goes to the real stderr and not into the
        // capture.
        std::fflush(stderr);
        char name[] = "/tmp/encoder_stderr_XXXXXX";
        // The file is unlinked at once; the descriptor keeps it alive, and it disappears when fd_
        // is closed.
        fd_ = mkostemp(name, O_CLOEXEC);
        unlink(name);
        // The old descriptor 2 is kept so restore can put it back.
        saved_ = dup(2);
        dup2(fd_, 2);
    }
    ~stderr_capture()
    {
        restore();
        close(fd_);
    }
    // This restores stderr before reading, so nothing written afterwards lands in the captured
    // text.
    std::string text()
    {
        restore();
        return captured();
    }
    // This does not restore, so capturing goes on; a reader thread polls it while the encoder is
    // still writing.
    bool contains(const std::string& needle)
    {
        return captured().find(needle) != std::string::npos;
    }

private:
    std::string captured()
    {
        std::string s;
        char buf[4096];
        ssize_t n;
        off_t off = 0;
        // pread reads from offset 0 without moving the file position that writes to stderr
        // advance, so repeated reads see the whole text.
        while ((n = pread(fd_, buf, sizeof buf, off)) > 0) {
            s.append(buf, size_t(n));
            off += n;
        }
        return s;
    }
    // saved_ is set to -1 so a second restore, from text() and then the destructor, does nothing;
    // the flush puts pending output into the file first.
    void restore()
    {
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, 2);
            close(saved_);
            saved_ = -1;
        }
    }
    int fd_ = -1;
    int saved_ = -1;
};

size_t count_of(const std::string& s, const std::string& needle)
{
    size_t n = 0;
    // The search resumes one character past each match, so overlapping matches are counted too.
    for (size_t p = s.find(needle); p != std::string::npos; p = s.find(needle, p + 1))
        ++n;
    return n;
}

uint32_t le32(const uint8_t* p)
{
    // Reads a little-endian 32-bit field of the page record.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::vector<uint8_t> read_all(int fd)
{
    // This reads to end of file, retries on EINTR and stops on any other error, returning what it
    // got.
    std::vector<uint8_t> out;
    uint8_t buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

struct retry_wait_guard {
    // This swaps the global send_retry_wait and restores it when the scope ends, so a short wait
    // set by one test does not leak into the next.
    explicit retry_wait_guard(std::chrono::milliseconds ms) : saved(send_retry_wait)
    {
        send_retry_wait = ms;
    }
    ~retry_wait_guard() { send_retry_wait = saved; }
    std::chrono::milliseconds saved;
};

class PageEncoderSend : public ::testing::Test {
protected:
    // With SIGPIPE ignored, a write to a pipe with no reader fails with EPIPE instead of ending
    // the test program.
    void SetUp() override { signal(SIGPIPE, SIG_IGN); }
};

TEST_F(PageEncoderSend, RecordThenTheWholeImage)
{
    const int w = 4760, h = 300;
    std::vector<uint8_t> px = make_page(size_t(w), size_t(h), text_like);
    const std::vector<uint8_t> original = px;
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    std::vector<uint8_t> got;
    // The output is larger than a pipe holds, so a concurrent reader is needed or the writer would
    // block forever.
    std::thread reader([&] { got = read_all(fds[0]); });
    // The argument 1 before the descriptor turns toner saving on, as the toner-saving dither
    // compared at the end shows.
    const bool sent = encode_and_send_page(px.data(), 3, 4, 600, 1200, w, h, 1, fds[1]);
    close(fds[1]);
    reader.join();
    close(fds[0]);
    EXPECT_TRUE(sent);
    EXPECT_TRUE(px == original);  // toner saving leaves the staged page alone

    ASSERT_GE(got.size(), 64u);
    const uint8_t* r = got.data();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r), 6), "\x1bKH@sp");
    EXPECT_EQ(r[6], 3);
    EXPECT_EQ(r[7], 4);
    // The fields are the aligned width 4800, 300 lines, the raw bit size 4800 / 8 * 300 = 180000,
    // and twice the JBIG length after the 64-byte record.
    EXPECT_EQ(le32(r + 8), 4800u);
    EXPECT_EQ(le32(r + 12), 300u);
    EXPECT_EQ(le32(r + 16), 4800u / 8 * 300);
    EXPECT_EQ(le32(r + 20), got.size() - 64);
    EXPECT_EQ(le32(r + 24), got.size() - 64);
    EXPECT_EQ(r[42] | r[43] << 8, 600);
    EXPECT_EQ(r[44] | r[45] << 8, 2015);  // 4760 px at 600 dpi
    EXPECT_EQ(r[46] | r[47] << 8, 64);    // 300 lines at 1200 dpi: 63.5 + 0.5
    uint8_t x = 0;
    // The record's 64 bytes XOR to zero, so one byte must balance the others.
    for (int i = 0; i < 64; ++i)
        x ^= r[i];
    EXPECT_EQ(x, 0);

    const decoded_jbig d = decode_jbig(got.data() + 64, got.size() - 64);
    ASSERT_TRUE(d.ok());
    EXPECT_TRUE(d.bits == reference::dither(original.data(), size_t(w), size_t(h), 4800, true));
}

TEST_F(PageEncoderSend, ClosedOutputGivesUpAfterFiveRetries)
{
    // A 5 ms wait keeps the five retries quick.
    retry_wait_guard wait(std::chrono::milliseconds(5));
    std::vector<uint8_t> px = make_page(200, 40, noise_byte);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    // With the read end closed before any write, every attempt fails with EPIPE.
    close(fds[0]);
    stderr_capture err;
    const bool sent = encode_and_send_page(px.data(), 2, 1, 600, 600, 200, 40, 0, fds[1]);
    // This restores stderr before the asserts, whose own messages must not be captured.
    const std::string text = err.text();
    close(fds[1]);
    EXPECT_FALSE(sent);
    const std::string retry = "sent data failed: " + std::string(strerror(EPIPE)) + "\n";
    const std::string last
        = "sent data failed with 5 times failed: " + std::string(strerror(EPIPE)) + "\n";
    EXPECT_EQ(count_of(text, retry), 5u) << text;
    EXPECT_EQ(count_of(text, last), 1u) << text;
    // The size check rules out any text besides the five retry lines and the final line, which
    // must come last.
    EXPECT_EQ(text.size(), 5 * retry.size() + last.size()) << text;
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
}

// A full non-blocking pipe refuses the data once; the reader then drains it
// and the page goes through after one retry.
TEST_F(PageEncoderSend, OneFailureThenTheDataGoesThrough)
{
    // A 200 ms wait gives the reader time to see the message and empty the pipe before the retry.
    retry_wait_guard wait(std::chrono::milliseconds(200));
    const int w = 1400, h = 560;  // about 90 KB of JBIG data
    std::vector<uint8_t> px = make_page(size_t(w), size_t(h), noise_byte);
    int fds[2];
    // The write end is non-blocking, so a full pipe refuses with EAGAIN; the read end is made
    // blocking again below so read_all waits for end of file.
    ASSERT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    const int cap = fcntl(fds[1], F_SETPIPE_SZ, 65536);
    // F_SETPIPE_SZ returns the size actually set, which may be larger than asked; about 90 KB of
    // data cannot fit in one fill.
    ASSERT_GE(cap, 65536);
    int fl = fcntl(fds[0], F_GETFL);
    fcntl(fds[0], F_SETFL, fl & ~O_NONBLOCK);

    stderr_capture err;
    std::atomic<bool> stop {false};
    std::vector<uint8_t> got;
    std::thread reader([&] {
        // The pipe is left full until the encoder has reported a failure; stop ends the wait if
        // that never happens.
        while (!stop && !err.contains("sent data failed"))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        got = read_all(fds[0]);
    });
    const bool sent = encode_and_send_page(px.data(), 2, 1, 600, 600, w, h, 0, fds[1]);
    // This releases the reader even if no failure was ever reported, so the join cannot hang.
    stop = true;
    close(fds[1]);
    reader.join();
    close(fds[0]);
    const std::string text = err.text();
    EXPECT_TRUE(sent);
    EXPECT_EQ(text, "sent data failed: " + std::string(strerror(EAGAIN)) + "\n");
    // The data must be more than one pipe-full.
    ASSERT_GT(got.size(), 64u + 65536u);
    EXPECT_EQ(le32(got.data() + 20), got.size() - 64);
    const decoded_jbig d = decode_jbig(got.data() + 64, got.size() - 64);
    ASSERT_TRUE(d.ok());
    // 1400 pixels align to 1408, and toner saving is off here.
    EXPECT_TRUE(d.bits == reference::dither(px.data(), size_t(w), size_t(h), 1408, false));
}

std::atomic<int> interrupts {0};
int interrupt_report_fd = -1;
// The handler only counts and writes one byte to the report pipe, both usable inside a signal
// handler.
void on_usr1(int)
{
    ++interrupts;
    const char c = 'I';
    if (write(interrupt_report_fd, &c, 1) < 0) { }
}

// Signals that interrupt a blocked write are not failures of the output.
// Each signal is sent while the writer sits in write on the full pipe, and
// the next one only after the handler has reported on its own pipe.
TEST_F(PageEncoderSend, InterruptedWritesAreContinued)
{
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    interrupt_report_fd = report[1];
    interrupts = 0;
    struct sigaction sa { };
    sa.sa_handler = on_usr1;  // no SA_RESTART: a blocked write returns EINTR
    sigaction(SIGUSR1, &sa, nullptr);
    const int w = 1000, h = 400;
    std::vector<uint8_t> px = make_page(size_t(w), size_t(h), noise_byte);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    // A 4096-byte pipe fills quickly, so the writer soon blocks in write.
    fcntl(fds[1], F_SETPIPE_SZ, 4096);

    stderr_capture err;
    const pthread_t writer = pthread_self();
    // The kernel thread id lets the reader check the writer's system call state, and pthread_self
    // lets it signal that exact thread.
    const pid_t writer_tid = pid_t(syscall(SYS_gettid));
    std::vector<uint8_t> got;
    std::atomic<int> pokes {0};
    std::thread reader([&] {
        for (int i = 0; i < 5; ++i) {
            // If the writer never blocks, the reader stops signalling and drains, so pokes falls
            // short of 5 and the test fails instead of hanging.
            if (!lume_test::wait_blocked_in(getpid(), writer_tid, SYS_write, fds[1]))
                break;
            pthread_kill(writer, SIGUSR1);
            char c;
            // The reader waits for the handler's byte before the next signal, so two signals
            // cannot merge into one.
            if (read(report[0], &c, 1) != 1)
                break;
            ++pokes;
        }
        // After five signals the reader drains everything, letting the writer finish.
        got = read_all(fds[0]);
    });
    const bool sent = encode_and_send_page(px.data(), 2, 1, 600, 600, w, h, 0, fds[1]);
    close(fds[1]);
    reader.join();
    close(fds[0]);
    // The default SIGUSR1 action comes back so the handler does not outlive the test.
    signal(SIGUSR1, SIG_DFL);
    close(report[0]);
    close(report[1]);
    EXPECT_TRUE(sent);
    EXPECT_EQ(pokes.load(), 5);
    EXPECT_EQ(interrupts.load(), 5);
    // Interrupted writes must print no failure message.
    EXPECT_EQ(err.text(), "");
    ASSERT_GT(got.size(), 64u);
    EXPECT_EQ(le32(got.data() + 20), got.size() - 64);
}

}  // namespace
