// The rastertokhpl program end to end: the real binary as a child process
// on raster written through libcupsimage, its stream parsed, every page read
// back with libjbig's decoder and compared pixel for pixel with an
// independent dither.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "filter/filter_main.h"
#include "filter/page_encoder.h"
#include "filter/printer_stream.h"
#include "filter/tone_curve.h"
#include "tests/filter/filter_process.h"
#include "tests/filter/reference_dither.h"
#include "tests/support/filter_jbig.h"
#include "tests/support/filter_raster.h"
#include "tests/support/filter_stream.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using filter_stream::parsed_stream;

// What the filter should print for a raster page: its size after the clamp,
// how many lines were staged and the tone settings of the job.
struct expectation {
    unsigned width = 0, height = 0;  // printed pixels
    unsigned staged = ~0u;           // lines that came from the raster
    int brightness = 0, contrast = 0;
    bool toner = false;
};

std::vector<uint8_t> expected_bits(const test_raster_page& page, const expectation& e)
{
    build_tone_table(e.brightness, e.contrast);
    const size_t w64 = reference::round64(e.width);
    std::vector<uint8_t> px(size_t(e.width) * e.height, 0);
    const unsigned lines = std::min({e.height, e.staged, page.height});
    const unsigned cols = std::min(e.width, page.width);
    for (unsigned y = 0; y < lines; ++y)
        for (unsigned x = 0; x < cols; ++x)
            px[size_t(y) * e.width + x] = uint8_t(tone_table[page.pixel(x, y)] & 0xFF);
    return reference::dither(px.data(), e.width, e.height, w64, e.toner);
}

// Checks one printed page: its start record against the size, codes and
// resolution, its JBIG header and stripe ends, and its pixels.
void check_page(const filter_stream::page& got, const test_raster_page& raster,
                const expectation& e, int page_size, int media_type)
{
    const uint32_t w64 = uint32_t(reference::round64(e.width));
    EXPECT_EQ(got.start.page_size, page_size);
    EXPECT_EQ(got.start.media_type, media_type);
    EXPECT_EQ(got.start.line_width, w64);
    EXPECT_EQ(got.start.height, e.height);
    EXPECT_EQ(got.start.bit_page_size, w64 / 8 * e.height);
    EXPECT_EQ(got.start.x_resolution, raster.x_dpi);
    EXPECT_EQ(got.start.width_mm10, unsigned(e.width * 254.0 / raster.x_dpi + 0.5));
    EXPECT_EQ(got.start.length_mm10, unsigned(254.0 * e.height / raster.y_dpi + 0.5));

    const auto* data = reinterpret_cast<const uint8_t*>(got.jbig.data());
    ASSERT_GE(got.jbig.size(), 20u);
    const jbig_header bih = read_jbig_header(data);
    EXPECT_EQ(bih.xd, w64);
    EXPECT_EQ(bih.yd, e.height);
    EXPECT_EQ(bih.l0, 128u);
    EXPECT_EQ(bih.planes, 1u);
    EXPECT_EQ(bih.d, 0u);
    EXPECT_EQ(bih.order, 0u);
    EXPECT_EQ(bih.options, 0x40u);
    const jbig_markers m = count_jbig_markers(data, got.jbig.size());
    EXPECT_EQ(m.sdrst, (e.height + 127) / 128);
    EXPECT_EQ(m.sdnorm + m.other, 0u);

    const decoded_jbig d = decode_jbig(data, got.jbig.size());
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d.consumed, got.jbig.size());
    ASSERT_EQ(d.width, w64);
    ASSERT_EQ(d.height, e.height);
    const std::vector<uint8_t> want = expected_bits(raster, e);
    ASSERT_EQ(d.bits.size(), want.size());
    const size_t bpl = w64 / 8;
    for (size_t y = 0; y < e.height; ++y)
        ASSERT_EQ(std::memcmp(d.bits.data() + y * bpl, want.data() + y * bpl, bpl), 0)
            << "first differing line " << y;
}

parsed_stream parse(const std::string& out, bool complete = true)
{
    parsed_stream s;
    std::string err;
    const bool ok = filter_stream::parse_printer_stream(out, s, &err);
    EXPECT_EQ(ok, complete) << err;
    return s;
}

std::string page_lines(std::initializer_list<std::pair<int, int>> pages)
{
    std::string s;
    for (auto [n, copies] : pages)
        s += "PAGE: " + std::to_string(n) + " " + std::to_string(copies) + "\n";
    return s;
}

test_raster_page page_of(unsigned w, unsigned h, std::function<uint8_t(unsigned, unsigned)> f,
                         unsigned copies = 1)
{
    test_raster_page p;
    p.width = w;
    p.height = h;
    p.pixel = std::move(f);
    p.copies = copies;
    return p;
}

std::vector<std::string> job_args(const std::string& options, const std::string& file)
{
    std::vector<std::string> a {"42", "ann", "/home/ann/report.pdf", "1", options};
    if (!file.empty())
        a.push_back(file);
    return a;
}

class Rastertokhpl : public ::testing::Test {
protected:
    // Feeding a filter that has already ended must not end the test.
    void SetUp() override { signal(SIGPIPE, SIG_IGN); }
    lume_test::TempDir dir {"rastertokhpl_test_"};
    std::map<std::string, std::string> env() const { return {{"TMPDIR", dir.path()}}; }
    // Staging files left in TMPDIR.
    size_t leftovers() const
    {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(dir.path()))
            n += e.path().filename().string().rfind("input", 0) != 0;
        return n;
    }
};

TEST_F(Rastertokhpl, WrongArgumentCountsWriteNothing)
{
    const std::vector<std::vector<std::string>> cases = {
        {"1", "u", "t", "1"},
        {"1", "u", "t", "1", "", "/dev/null", "extra"},
    };
    for (const auto& args : cases) {
        filter_process p(args, env());
        EXPECT_EQ(p.finish(), 1) << args.size() + 1 << " arguments";
        EXPECT_EQ(p.out(), "");
        EXPECT_EQ(p.err(), "");
    }
}

TEST_F(Rastertokhpl, InputWithoutPagesOrUnreadable)
{
    const std::string sync_only = dir.file("input-sync.ras");
    ASSERT_TRUE(write_test_raster_file(sync_only, {}));
    const std::string empty = dir.file("input-empty.ras");
    ASSERT_TRUE(write_test_raster_file(empty, {}));
    truncate(empty.c_str(), 0);
    const std::string missing = dir.file("input-missing.ras");

    struct io_case {
        const char* name;
        std::string file;
        int status;
        std::string out, err;
    } cases[] = {
        {"no pages", sync_only, 0, filter_stream::end_of_job(), ""},
        {"empty file", empty, 1, "", ""},
        {"empty standard input", "", 1, "", ""},
        {"missing file", missing, 1, "",
         "ERROR: Unable to open raster file - : " + std::string(strerror(ENOENT)) + "\n"},
    };
    for (const io_case& c : cases) {
        SCOPED_TRACE(c.name);
        filter_process p(job_args("", c.file), env());
        EXPECT_EQ(p.finish(), c.status);
        EXPECT_EQ(p.out(), c.out);
        EXPECT_EQ(p.err(), c.err);
    }
}

// Several pages of different sizes and contents, uncompressed and
// compressed, with the page-size and media codes from the job options.
TEST_F(Rastertokhpl, PagesMatchTheReferenceDither)
{
    const std::vector<test_raster_page> pages = {
        page_of(333, 250, raster_patterns::text),
        page_of(700, 129, raster_patterns::gradient(700), 2),
        page_of(64, 300, raster_patterns::noise),
        page_of(1, 1, [](unsigned, unsigned) { return uint8_t(255); }),
    };
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed" : "uncompressed");
        const std::string file = dir.file("input-pages.ras");
        ASSERT_TRUE(write_test_raster_file(file, pages, compressed));
        filter_process p(job_args("PageSize=A5 MediaType=Thick", file), env());
        ASSERT_EQ(p.finish(), 0) << p.err();
        EXPECT_EQ(p.err(), page_lines({{1, 1}, {2, 2}, {3, 1}, {4, 1}}));
        const parsed_stream s = parse(p.out());
        EXPECT_EQ(s.header.doc, "report.pdf");
        EXPECT_EQ(s.header.user, "ann");
        EXPECT_EQ(s.header.resolution, "600");
        EXPECT_TRUE(s.has_end);
        ASSERT_EQ(s.pages.size(), pages.size());
        for (size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE("page " + std::to_string(i + 1));
            expectation e;
            e.width = pages[i].width;
            e.height = pages[i].height;
            check_page(s.pages[i], pages[i], e, 3, 3);
        }
    }
    EXPECT_EQ(leftovers(), 0u);
}

// Size limits at 600 dpi: a page just inside is printed as it is; wider,
// taller or Letter-sized pages become 4760 x 7016 with code 2, which stays
// for the rest of the job; lines past the clamp are read and dropped so the
// next page still follows.
TEST_F(Rastertokhpl, OversizedPagesAreClampedToA4)
{
    const auto text = raster_patterns::text;
    const auto noise = raster_patterns::noise;
    const std::vector<test_raster_page> pages = {
        page_of(4902, 7016, text),                             // limit: kept
        page_of(4903, 7016, raster_patterns::gradient(4903)),  // one too wide
        page_of(4000, 7017, noise),                            // one too tall
        page_of(4000, 7100, text),                             // too tall
        page_of(5100, 6600, text),                             // Letter: too wide, short
        page_of(200, 100, noise),                              // small, after clamps
    };
    struct clamp_case {
        unsigned width, height, staged;
        int page_size;
    } const want[] = {
        {4902, 7016, 7016, 1}, {4760, 7016, 7016, 2}, {4760, 7016, 7016, 2},
        {4760, 7016, 7016, 2}, {4760, 7016, 6600, 2}, {200, 100, 100, 2},
    };
    const std::string file = dir.file("input-clamp.ras");
    ASSERT_TRUE(write_test_raster_file(file, pages, true));
    filter_process p(job_args("PageSize=Letter", file), env());
    ASSERT_EQ(p.finish(), 0) << p.err();
    EXPECT_EQ(p.err(), page_lines({{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}));
    const parsed_stream s = parse(p.out());
    ASSERT_EQ(s.pages.size(), pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        expectation e;
        e.width = want[i].width;
        e.height = want[i].height;
        e.staged = want[i].staged;
        check_page(s.pages[i], pages[i], e, want[i].page_size, 0);
    }
    // The clamped A4 page's record values.
    EXPECT_EQ(s.pages[1].start.width_mm10, 2015);
    EXPECT_EQ(s.pages[1].start.length_mm10, 2970);
}

// Tone curve and toner saving together, and toner saving alone on black:
// 127 is black where the threshold is below 127, 37 cells of 64.
TEST_F(Rastertokhpl, TonerSaveAndToneCurve)
{
    struct tone_case {
        const char* options;
        int brightness, contrast;
        test_raster_page page;
    } const cases[] = {
        {"TonerSave=True", 0, 0, page_of(64, 16, [](unsigned, unsigned) { return uint8_t(255); })},
        {"TonerSave=true KBrightness=Level2 KContrast=Level8", -45, 45,
         page_of(300, 140, raster_patterns::gradient(300))},
    };
    for (const tone_case& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string file = dir.file("input-tone.ras");
        ASSERT_TRUE(write_test_raster_file(file, {c.page}));
        filter_process p(job_args(c.options, file), env());
        ASSERT_EQ(p.finish(), 0) << p.err();
        const parsed_stream s = parse(p.out());
        ASSERT_EQ(s.pages.size(), 1u);
        expectation e;
        e.width = c.page.width;
        e.height = c.page.height;
        e.brightness = c.brightness;
        e.contrast = c.contrast;
        e.toner = true;
        check_page(s.pages[0], c.page, e, 0, 0);
    }
    const std::string file = dir.file("input-black.ras");
    ASSERT_TRUE(write_test_raster_file(file, {cases[0].page}));
    filter_process p(job_args("TonerSave=True", file), env());
    ASSERT_EQ(p.finish(), 0);
    const parsed_stream s = parse(p.out());
    ASSERT_EQ(s.pages.size(), 1u);
    const decoded_jbig d = decode_jbig(reinterpret_cast<const uint8_t*>(s.pages[0].jbig.data()),
                                       s.pages[0].jbig.size());
    ASSERT_TRUE(d.ok());
    int black = 0;
    for (unsigned y = 0; y < 8; ++y)
        for (unsigned x = 0; x < 8; ++x)
            black += d.black(x, y);
    EXPECT_EQ(black, 37);
}

// Input that ends inside a page: the lines that came are printed, the rest
// of the page is white, and the job ends normally.
TEST_F(Rastertokhpl, InputEndingInsideAPagePrintsTheRestWhite)
{
    const test_raster_page page = page_of(300, 300, raster_patterns::noise);
    const std::string file = dir.file("input-cut.ras");
    ASSERT_TRUE(write_test_raster_file(file, {page}));
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    ASSERT_EQ(size_t(st.st_size), 4 + sizeof(cups_page_header2_t) + 300u * 300u);
    // 150 whole lines and part of the next.
    ASSERT_EQ(truncate(file.c_str(), off_t(4 + sizeof(cups_page_header2_t) + 150 * 300 + 77)), 0);
    filter_process p(job_args("", file), env());
    ASSERT_EQ(p.finish(), 0) << p.err();
    const parsed_stream s = parse(p.out());
    ASSERT_EQ(s.pages.size(), 1u);
    expectation e;
    e.width = 300;
    e.height = 300;
    e.staged = 150;
    check_page(s.pages[0], page, e, 0, 0);
}

// Pages the filter cannot print end the job with status 1: at 300 dpi the
// page clamps to nothing (after the job header); another depth than 8 bits
// or a missing staging folder.
TEST_F(Rastertokhpl, UnprintablePagesFailTheJob)
{
    struct fail_case {
        const char* name;
        test_raster_page page;
        std::map<std::string, std::string> env;
        bool header_written;
        std::string err_prefix;
    };
    test_raster_page low = page_of(100, 100, raster_patterns::text);
    low.x_dpi = low.y_dpi = 300;
    test_raster_page one_bit = page_of(100, 10, raster_patterns::noise);
    one_bit.bits_per_pixel = 1;
    test_raster_page deep = page_of(100, 10, raster_patterns::noise);
    deep.bits_per_pixel = 16;
    test_raster_page rgb = page_of(100, 10, raster_patterns::noise);
    rgb.bits_per_pixel = 24;
    const std::string page1 = page_lines({{1, 1}});
    const fail_case cases[] = {
        {"300 dpi", low, env(), true, page1},
        {"1 bit", one_bit, env(), false, page1 + "ERROR: "},
        {"16 bits", deep, env(), false, page1 + "ERROR: "},
        {"24 bits", rgb, env(), false, page1 + "ERROR: "},
        {"TMPDIR missing",
         page_of(100, 100, raster_patterns::text),
         {{"TMPDIR", dir.file("no/such/folder")}},
         true,
         page1},
    };
    for (const fail_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file("input-fail.ras");
        ASSERT_TRUE(write_test_raster_file(file, {c.page}));
        filter_process p(job_args("", file), c.env);
        EXPECT_EQ(p.finish(), 1);
        const std::string err = p.err();
        EXPECT_EQ(err.substr(0, c.err_prefix.size()), c.err_prefix);
        if (c.err_prefix.find("ERROR") != std::string::npos) {
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
        } else {
            EXPECT_EQ(err, c.err_prefix);
        }
        if (c.header_written) {
            const parsed_stream s = parse(p.out(), false);
            EXPECT_TRUE(s.has_job);
            EXPECT_TRUE(s.pages.empty());
            EXPECT_FALSE(s.has_end);
        } else {
            EXPECT_EQ(p.out(), "");
        }
    }
    EXPECT_EQ(leftovers(), 0u);
}

// User name and title keep to one PJL line each, however they come.
TEST_F(Rastertokhpl, UserAndTitleStayOnePjlLine)
{
    const std::string file = dir.file("input-one.ras");
    ASSERT_TRUE(write_test_raster_file(file, {page_of(64, 8, raster_patterns::text)}));
    const std::string long_user = "ann\x01\r\nie" + std::string(600, 'u');
    std::string long_title(5000, 't');
    long_title[10] = '\n';
    struct text_case {
        std::string user, title, want_user, want_doc;
    } const cases[] = {
        {"ann\x01\r\nie", "/srv/in/re\x1bport\rfinal.pdf", "ann   ie", "re port final.pdf"},
        {long_user, long_title, "ann   ie" + std::string(503, 'u'),
         std::string(10, 't') + " " + std::string(pjl_text_limit - 11, 't')},
    };
    for (const text_case& c : cases) {
        filter_process p({"1", c.user, c.title, "1", "", file}, env());
        ASSERT_EQ(p.finish(), 0);
        const parsed_stream s = parse(p.out());
        EXPECT_EQ(s.header.lines.size(), 14u);
        EXPECT_EQ(s.header.user, c.want_user);
        EXPECT_EQ(s.header.doc, c.want_doc);
        EXPECT_EQ(s.pages.size(), 1u);
    }
}

// Raster bytes for feeding a pipe page by page.
struct fed_job {
    std::string bytes;
    std::vector<size_t> page_starts;  // offset of each page header
};

fed_job uncompressed_job(const std::string& path, const std::vector<test_raster_page>& pages)
{
    fed_job j;
    EXPECT_TRUE(write_test_raster_file(path, pages));
    EXPECT_TRUE(lume_test::read_file(path, &j.bytes));
    size_t at = 4;
    for (const test_raster_page& p : pages) {
        j.page_starts.push_back(at);
        at += sizeof(cups_page_header2_t) + size_t(p.width) * p.height;
    }
    EXPECT_EQ(at, j.bytes.size());
    return j;
}

// Waits until the child holds an open, already removed file in `folder`:
// its staging file, and proves that no name of it is left there.
bool holds_removed_file_in(pid_t pid, const std::string& folder)
{
    for (int tries = 0; tries < 6000; ++tries) {
        const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(fds, ec)) {
            char target[4096];
            const ssize_t n = readlink(e.path().c_str(), target, sizeof target - 1);
            if (n <= 0)
                continue;
            const std::string t(target, size_t(n));
            if (t.rfind(folder + "/", 0) == 0)
                return t.size() > 10 && t.substr(t.size() - 10) == " (deleted)";
        }
        usleep(10000);
    }
    return false;
}

// True once the child no longer catches SIGTERM (its one-shot handler ran).
bool catches_term_until_handled(pid_t pid)
{
    for (int tries = 0; tries < 6000; ++tries) {
        FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "re");
        if (!f)
            return false;
        char line[256];
        unsigned long long caught = ~0ull;
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "SigCgt: %llx", &caught) == 1)
                break;
        std::fclose(f);
        if (!(caught & (1ull << (SIGTERM - 1))))
            return true;
        usleep(10000);
    }
    return false;
}

class RastertokhplSignals : public Rastertokhpl {
protected:
    std::vector<test_raster_page> pages = {
        page_of(200, 300, raster_patterns::text),
        page_of(300, 400, raster_patterns::noise),
        page_of(100, 50, raster_patterns::text),
    };
    const std::string end_record = std::string("\x1bKH@ep", 6);
};

TEST_F(RastertokhplSignals, TermBetweenPagesEndsTheJobAfterThePrintedPage)
{
    const fed_job job = uncompressed_job(dir.file("input-feed.ras"), pages);
    filter_process p(job_args("", ""), env(), true);
    p.feed(job.bytes.substr(0, job.page_starts[1]));
    ASSERT_TRUE(p.wait_for_out(
        [&](const std::string& o) { return o.find(end_record) != std::string::npos; }));
    p.signal(SIGTERM);
    p.feed(job.bytes.substr(job.page_starts[1]));
    EXPECT_EQ(p.finish(), 0);
    EXPECT_EQ(p.err(), page_lines({{1, 1}}));
    const parsed_stream s = parse(p.out());
    ASSERT_EQ(s.pages.size(), 1u);
    EXPECT_TRUE(s.has_end);
}

TEST_F(RastertokhplSignals, TermDuringAPageCompletesThatPage)
{
    const fed_job job = uncompressed_job(dir.file("input-feed.ras"), pages);
    filter_process p(job_args("", ""), env(), true);
    const size_t middle = job.page_starts[1] + sizeof(cups_page_header2_t) + 300 * 170 + 11;
    p.feed(job.bytes.substr(0, middle));
    ASSERT_TRUE(p.wait_for_err(
        [](const std::string& e) { return e.find("PAGE: 2 ") != std::string::npos; }));
    // Mid-page, the page's staging file is open but has no name.
    EXPECT_TRUE(holds_removed_file_in(p.pid(), dir.path()));
    EXPECT_EQ(leftovers(), 0u);
    p.signal(SIGTERM);
    p.feed(job.bytes.substr(middle));
    EXPECT_EQ(p.finish(), 0);
    EXPECT_EQ(p.err(), page_lines({{1, 1}, {2, 1}}));
    const parsed_stream s = parse(p.out());
    ASSERT_EQ(s.pages.size(), 2u);
    EXPECT_TRUE(s.has_end);
    expectation e;
    e.width = 300;
    e.height = 400;
    check_page(s.pages[1], pages[1], e, 0, 0);
}

TEST_F(RastertokhplSignals, SecondTermEndsTheProcessWithoutLeftovers)
{
    const fed_job job = uncompressed_job(dir.file("input-feed.ras"), pages);
    filter_process p(job_args("", ""), env(), true);
    p.feed(job.bytes.substr(0, job.page_starts[1] + 5000));
    ASSERT_TRUE(p.wait_for_err(
        [](const std::string& e) { return e.find("PAGE: 2 ") != std::string::npos; }));
    ASSERT_TRUE(holds_removed_file_in(p.pid(), dir.path()));
    p.signal(SIGTERM);
    // The handler is one-shot: once it ran, the process no longer catches
    // the signal, and the second one ends it.
    ASSERT_TRUE(catches_term_until_handled(p.pid()));
    p.signal(SIGTERM);
    EXPECT_EQ(p.finish(), 128 + SIGTERM);
    EXPECT_EQ(leftovers(), 0u);
}

struct child_run {
    int status = -1;  // exit status, or 128 + signal number
    std::string err;
};

// The whole filter in a forked child of this process, so that `setup` can
// arrange its descriptors and limits and the retry wait is shortened
// through its seam. Standard error goes to a file in the test folder.
child_run run_main_in_child(const std::string& folder, const std::vector<std::string>& args,
                            const std::function<void()>& setup)
{
    const std::string err_file = folder + "/input-stderr.txt";
    const pid_t pid = lume_test::fork_tied_child();
    if (pid == 0) {
        const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        close(err);
        setup();
        setenv("TMPDIR", folder.c_str(), 1);
        unsetenv("PPD");
        send_retry_wait = std::chrono::milliseconds(5);
        std::vector<std::string> a {"rastertokhpl"};
        a.insert(a.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& s : a)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        const int st = rastertokhpl_main(int(a.size()), argv.data());
        std::fflush(stderr);
        _exit(st);
    }
    child_run r;
    int st = 0;
    if (waitpid(pid, &st, 0) != pid)
        return r;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.err = lume_test::read_file(err_file);
    return r;
}

// The messages of a page whose data could not be sent at all.
std::string failed_send_lines(int err)
{
    std::string lines;
    for (int i = 0; i < 5; ++i)
        lines += "sent data failed: " + std::string(strerror(err)) + "\n";
    return lines + "sent data failed with 5 times failed: " + std::string(strerror(err)) + "\n";
}

// With its output closed every chunk write fails: five retries with their
// messages, then status 1.
TEST_F(Rastertokhpl, ClosedOutputFailsAfterRetries)
{
    const std::string file = dir.file("input-one.ras");
    ASSERT_TRUE(write_test_raster_file(file, {page_of(300, 200, raster_patterns::noise)}));
    const child_run r = run_main_in_child(dir.path(), {"1", "ann", "doc", "1", "", file}, [] {
        int out[2];
        if (pipe(out) != 0)
            _exit(90);
        close(out[0]);
        dup2(out[1], 1);
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, page_lines({{1, 1}}) + failed_send_lines(EPIPE));
    EXPECT_EQ(leftovers(), 0u);
}

// Started with standard output closed, the filter must not open its input
// or staging file there (the printer stream would go into it): the job
// fails however the raster comes.
TEST_F(Rastertokhpl, ClosedStandardOutputFailsTheJob)
{
    const std::string file = dir.file("input-one.ras");
    ASSERT_TRUE(write_test_raster_file(file, {page_of(300, 200, raster_patterns::noise)}));
    for (const bool on_stdin : {true, false}) {
        SCOPED_TRACE(on_stdin ? "raster on standard input" : "raster as a file argument");
        std::vector<std::string> args {"1", "ann", "doc", "1", ""};
        if (!on_stdin)
            args.push_back(file);
        const child_run r = run_main_in_child(dir.path(), args, [&] {
            const int in = open(on_stdin ? file.c_str() : "/dev/null", O_RDONLY);
            dup2(in, 0);
            close(in);
            close(1);
        });
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, page_lines({{1, 1}}) + failed_send_lines(EBADF));
    }
    EXPECT_EQ(leftovers(), 0u);
}

// Under a file-size limit a write past it fails like any other: the filter
// reports it and ends with status 1 rather than being killed. Either the
// staging file cannot grow, or the printer stream (here a file) cannot.
TEST_F(Rastertokhpl, FileSizeLimitFailsTheJobWithItsMessage)
{
    struct limit_case {
        const char* name;
        test_raster_page page;
        rlim_t limit;
        std::string err;
    } const cases[] = {
        {"staging file", page_of(300, 200, raster_patterns::noise), 4096,
         page_lines({{1, 1}}) + "ERROR: Unable to stage a page of 60000 bytes: " + strerror(EFBIG)
             + "\n"},
        {"printer stream", page_of(64, 8, raster_patterns::noise), 700,
         page_lines({{1, 1}}) + failed_send_lines(EFBIG)},
    };
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file("input-one.ras");
        ASSERT_TRUE(write_test_raster_file(file, {c.page}));
        const std::string out_file = dir.file("input-stream.out");
        const child_run r = run_main_in_child(dir.path(), {"1", "ann", "doc", "1", "", file}, [&] {
            const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            close(out);
            const struct rlimit lim = {c.limit, c.limit};
            setrlimit(RLIMIT_FSIZE, &lim);
        });
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_LE(fs::file_size(out_file), c.limit);
    }
    EXPECT_EQ(leftovers(), 0u);
}

}  // namespace
