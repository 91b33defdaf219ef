// Printer stream writers: exact record bytes, the PJL job header, whole
// writes under signals, and the stream parser used by the end-to-end tests.
#include "filter/printer_stream.h"
#include "tests/support/child_launcher.h"
#include "tests/support/filter_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using filter_stream::parse_printer_stream;
using filter_stream::parsed_stream;

// Runs `write` on a memory file and returns what it wrote.
std::string capture(const std::function<void(int)>& write)
{
    // A memory file gives the writer a real descriptor with no path to clean up, and MFD_CLOEXEC
    // keeps it out of any exec'd program.
    int fd = memfd_create("stream", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    write(fd);
    std::string out;
    char buf[4096];
    // The writer leaves the offset at the end, so rewind before reading back everything it
    // produced.
    lseek(fd, 0, SEEK_SET);
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    close(fd);
    return out;
}

// Builds a byte string from integers so that record bytes above 0x7F can be written as plain
// numbers.
std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s.push_back(static_cast<char>(b));
    return s;
}

print_settings settings_with(int copies, int collate, int duplex = 0, int xres = 600)
{
    // Value-initialised, so every setting not named here is zero.
    print_settings s {};
    s.copies = copies;
    s.collate = collate;
    s.duplex = duplex;
    s.x_resolution = xres;
    return s;
}

// A complete stream of a job with the given pages' JBIG stand-ins.
std::string sample_stream(const std::vector<std::string>& pages)
{
    return capture([&](int fd) {
        // Every stream here starts with 512 zero bytes, which the parser checks (see the non-zero
        // lead case).
        write_all(fd, std::string(512, '\0').data(), 512);
        write_job_header("alice", "report.pdf", fd, settings_with(2, 0), 1700000000);
        for (const std::string& data : pages) {
            // 64 pixels by 8 lines at one bit per pixel is 64*8/8 = 64 bytes. The data length is
            // the real size of the page's bytes, so the parser reads exactly that many before the
            // page-end record.
            page_start_fields f {2, 1, 64, 8, 64, static_cast<uint32_t>(data.size()), 600, 60, 600};
            page_start_record r = make_page_start_record(f);
            write_record(fd, &r);
            write_all(fd, data.data(), data.size());
            write_page_end(fd);
        }
        write_job_end(fd);
    });
}

TEST(RecordChecksum, XorOfAllButTheLastByte)
{
    const uint8_t buf[] = {0x01, 0x02, 0x04, 0xFF};
    // 0x01 ^ 0x02 ^ 0x04 = 0x07. The trailing 0xFF is the check slot and is left out, so a length
    // of one or zero gives 0.
    EXPECT_EQ(record_checksum(buf, 4), 0x07);
    EXPECT_EQ(record_checksum(buf, 1), 0);
    EXPECT_EQ(record_checksum(buf, 0), 0);
}

TEST(PageEndRecord, ExactBytes)
{
    std::string out = capture([](int fd) { EXPECT_TRUE(write_page_end(fd)); });
    // ESC K H @ e p, zero padding up to the last byte, then the check
    // 0x1B^0x4B^0x48^0x40^0x65^0x70 = 0x4D.
    std::string expected
        = bytes({0x1B, 0x4B, 0x48, 0x40, 0x65, 0x70}) + std::string(57, '\0') + bytes({0x4D});
    EXPECT_EQ(out, expected);
}

TEST(JobEnd, NineteenBytes)
{
    std::string out = capture([](int fd) { EXPECT_EQ(write_job_end(fd), 1); });
    EXPECT_EQ(out, std::string("\x1b%-12345X@PJL EOJ\r\n"));
    EXPECT_EQ(out.size(), 19u);
}

TEST(JobStartRecord, OneCopyExactBytes)
{
    job_start_record r = make_job_start_record(settings_with(1, 0));
    std::string got(reinterpret_cast<const char*>(&r), sizeof r);
    // The copy count sits low byte first at bytes 8 and 9. The check is the XOR of the first ten
    // bytes, 0x41, because the zero padding adds nothing.
    EXPECT_EQ(got,
              bytes({0x1B, 0x4B, 0x48, 0x40, 0x73, 0x6A, 0x01, 0x00, 0x01, 0x00})
                  + std::string(53, '\0') + bytes({0x41}));
}

// Copy count in the job-start record and on the COPIES line.
TEST(JobHeader, CopiesAndCollation)
{
    struct Case {
        int copies, collate;
        // What the 16-bit copies field of the record holds, while line is the COPIES value written
        // in PJL.
        uint16_t record_copies;
        const char* line;
    } cases[] = {
        {1, 0, 1, "1"},     {3, 0, 3, "3"}, {3, 1, 1, "1"}, {70000, 0, 4464, "70000"},
        {70000, 1, 1, "1"},
    };
    // A collated job sends one copy in both places. Otherwise the record truncates to 16 bits,
    // 70000 - 65536 = 4464, while the PJL line keeps 70000.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.copies) + " copies, collate " + std::to_string(c.collate));
        std::string out = capture([&](int fd) {
            write_all(fd, std::string(512, '\0').data(), 512);
            EXPECT_EQ(write_job_header("u", "t", fd, settings_with(c.copies, c.collate), 0), 1);
            write_job_end(fd);
        });
        parsed_stream s;
        std::string err;
        ASSERT_TRUE(parse_printer_stream(out, s, &err)) << err;
        EXPECT_EQ(s.copies, c.record_copies);
        EXPECT_EQ(s.header.copies, c.line);
        // Low byte first: 4464 = 0x1170 appears as 0x70 then 0x11.
        EXPECT_EQ(s.job_start_raw[8], c.record_copies & 0xFF);
        EXPECT_EQ(s.job_start_raw[9], c.record_copies >> 8);
    }
}

TEST(JobHeader, DuplexCodes)
{
    struct Case {
        int duplex;
        const char* line;
    } cases[] = {{0, "@PJL SET DUPLEX=OFF\r\n"},
                 {1, "@PJL SET DUPLEX=ON\r\n"},
                 {2, "@PJL SET DUPLEX=ON\r\n"}};
    // Any non-zero duplex code maps to ON.
    for (const Case& c : cases) {
        std::string out = capture(
            [&](int fd) { write_job_header("u", "t", fd, settings_with(1, 0, c.duplex), 0); });
        EXPECT_NE(out.find(c.line), std::string::npos) << "duplex " << c.duplex;
        // Searching again from just past the first match proves the header has exactly one DUPLEX
        // line.
        EXPECT_EQ(out.find("DUPLEX=", out.find("DUPLEX=") + 1), std::string::npos);
    }
}

// The whole header for one fixed moment, line by line, in a zone far from UTC.
TEST(JobHeader, ExactLinesInUtcWhateverTheZone)
{
    const char* old_tz = getenv("TZ");
    std::string saved = old_tz ? old_tz : "";
    // JST-9 is nine hours ahead of UTC, so a header written in local time would show 09:05:09
    // rather than 00:05:09.
    setenv("TZ", "JST-9", 1);
    tzset();

    struct tm when { };
    when.tm_year = 2026 - 1900;
    // tm_mon counts from zero, so 2 is March, hence DATE:03/07/2026.
    when.tm_mon = 2;
    when.tm_mday = 7;
    when.tm_hour = 0;
    when.tm_min = 5;
    when.tm_sec = 9;
    // timegm reads the fields as UTC whatever TZ says.
    time_t t = timegm(&when);

    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host), 0);

    std::string out = capture([&](int fd) {
        write_job_header("alice", "report.pdf", fd, settings_with(2, 0, 0, 600), t);
    });
    // The zone is put back before the comparisons below, so a failure there cannot leave the rest
    // of the run in JST.
    if (old_tz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    std::string expected = std::string("\x1b%-12345X@PJL JOB NAME=PRINTER\r\n")
        + "@PJL SET JOBATTR=HST:" + host
        + "\r\n"
          "@PJL SET JOBATTR=USR:alice\r\n"
          "@PJL SET JOBATTR=DOC:report.pdf\r\n"
          "@PJL SET JOBATTR=DATE:03/07/2026\r\n"
          "@PJL SET JOBATTR=TIME:00:05:09\r\n"
          "@PJL SET DUPLEX=OFF\r\n"
          "@PJL SET MEDIASOURCE=0\r\n"
          "@PJL SET GDIEM=0\r\n"
          "@PJL SET RENDERMODE=GRAYSCALE\r\n"
          "@PJL SET RESOLUTION=600\r\n"
          "@PJL SET BITSPERPIXEL=1\r\n"
          "@PJL SET COPIES=2\r\n"
          "@PJL ENTER LANGUAGE=KHPL\r\n";
    // The header is followed directly by the 64-byte job-start record and nothing more.
    ASSERT_EQ(out.size(), expected.size() + 64);
    EXPECT_EQ(out.substr(0, expected.size()), expected);
    job_start_record r = make_job_start_record(settings_with(2, 0));
    EXPECT_EQ(out.substr(expected.size()), std::string(reinterpret_cast<const char*>(&r), 64));
}

// User names and titles stay on one PJL line each and within its buffer.
TEST(JobHeader, UserAndTitleText)
{
    const std::string long_text(5000, 'x');
    struct Case {
        const char* what;
        std::string user, title;
        std::string want_user, want_doc;
    } cases[] = {
        {"line feed in title", "bob", "a\nb", "bob", "a b"},
        {"CR, ESC and tab", "b\rob", "x\x1b%-12345X@PJL EOJ\ty", "b ob", "x %-12345X@PJL EOJ y"},
        {"every control byte", "\x01\x1f", "\x7f", "  ", "\x7f"},
        {"UTF-8 kept", "J\xc3\xb6rg", "\xe6\x96\x87\xe4\xbb\xb6.txt", "J\xc3\xb6rg",
         "\xe6\x96\x87\xe4\xbb\xb6.txt"},
        {"empty", "", "", "", ""},
        {"5000-byte title", "u", long_text, "u", long_text.substr(0, pjl_text_limit)},
        {"5000-byte user", long_text, "t", long_text.substr(0, pjl_text_limit), "t"},
    };
    // Control bytes 0x01 to 0x1F become spaces, while 0x7F and UTF-8 bytes pass through. Text is
    // cut at pjl_text_limit bytes, so an ESC or line break in a title cannot start a new PJL line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out = capture([&](int fd) {
            write_all(fd, std::string(512, '\0').data(), 512);
            write_job_header(c.user.c_str(), c.title.c_str(), fd, settings_with(1, 0), 0);
            write_job_end(fd);
        });
        parsed_stream s;
        std::string err;
        ASSERT_TRUE(parse_printer_stream(out, s, &err)) << err;
        EXPECT_EQ(s.header.user, c.want_user);
        EXPECT_EQ(s.header.doc, c.want_doc);
        // Every parsed header line must fit in a 1024-byte buffer.
        for (const std::string& line : s.header.lines)
            EXPECT_LT(line.size(), 1024u);
    }
    // The 21-byte DOC prefix plus the limit plus CRLF must total 1022, which fixes pjl_text_limit
    // at 999 and keeps the longest line under 1024.
    EXPECT_EQ(std::string("@PJL SET JOBATTR=DOC:").size() + pjl_text_limit + 2, 1022u);
}

// The host name as the kernel reports it, and "Unknow" when it cannot be
// read into 64 bytes; run in a child with its own host name.
TEST(JobHeader, HostName)
{
    struct Case {
        std::string hostname, want;
    } cases[] = {
        {"lume-print-host", "lume-print-host"},
        {std::string(63, 'h'), std::string(63, 'h')},
        {std::string(64, 'h'), "Unknow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostname.size());
        int fd = memfd_create("host", MFD_CLOEXEC);
        ASSERT_GE(fd, 0);
        // The child inherits the memory file's descriptor and its shared offset, so the parent can
        // read what the child wrote after it exits.
        pid_t pid = lume_test::fork_tied_child();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // A private UTS namespace lets the child rename its host without touching the
            // machine's name. Exit codes 77 and 78 mark a lack of permission so the parent can
            // skip the test.
            if (unshare(CLONE_NEWUTS) != 0)
                _exit(77);
            if (sethostname(c.hostname.data(), c.hostname.size()) != 0)
                _exit(78);
            write_all(fd, std::string(512, '\0').data(), 512);
            write_job_header("u", "t", fd, settings_with(1, 0), 0);
            write_job_end(fd);
            // _exit leaves the forked copy without running gtest's or static destructors.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 77 || WEXITSTATUS(status) == 78) {
            close(fd);
            GTEST_SKIP() << "no permission for a private host name";
        }
        ASSERT_EQ(WEXITSTATUS(status), 0);
        std::string out;
        char buf[4096];
        ssize_t n;
        // The child's writes moved the shared offset to the end.
        lseek(fd, 0, SEEK_SET);
        while ((n = read(fd, buf, sizeof buf)) > 0)
            out.append(buf, static_cast<size_t>(n));
        close(fd);
        parsed_stream s;
        std::string err;
        ASSERT_TRUE(parse_printer_stream(out, s, &err)) << err;
        EXPECT_EQ(s.header.host, c.want);
    }
}

TEST(PageStartRecord, ClampedA4Page)
{
    // 4800 x 7016 at one bit per pixel is 4800*7016/8 = 4209600 bytes. The record then holds 4760
    // px at 600 dpi as 2015 tenths of a millimetre and 7016 lines as 2970.
    page_start_fields f {2, 1, 4800, 7016, 4209600, 123456, 600, 4760, 600};
    page_start_record r = make_page_start_record(f);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&r);
    std::string raw(reinterpret_cast<const char*>(b), 64);
    EXPECT_EQ(raw.substr(0, 8), bytes({0x1B, 'K', 'H', '@', 's', 'p', 2, 1}));
    // Multi-byte fields are little-endian: 4800 = 0x12C0.
    EXPECT_EQ(raw.substr(8, 4), bytes({0xC0, 0x12, 0, 0}));  // 4800
    EXPECT_EQ(raw.substr(42, 2), bytes({0x58, 0x02}));       // 600 dpi
    EXPECT_EQ(raw.substr(44, 2), bytes({0xDF, 0x07}));       // 2015
    EXPECT_EQ(raw.substr(46, 2), bytes({0x9A, 0x0B}));       // 2970

    // Decoded independently by the parser inside a stream.
    std::string data(123456, 'j');
    std::string stream = capture([&](int fd) {
        write_all(fd, std::string(512, '\0').data(), 512);
        write_job_header("u", "t", fd, settings_with(1, 0), 0);
        write_record(fd, &r);
        write_all(fd, data.data(), data.size());
        write_page_end(fd);
        write_job_end(fd);
    });
    parsed_stream s;
    std::string err;
    ASSERT_TRUE(parse_printer_stream(stream, s, &err)) << err;
    ASSERT_EQ(s.pages.size(), 1u);
    const filter_stream::page_start& p = s.pages[0].start;
    EXPECT_EQ(p.page_size, 2);
    EXPECT_EQ(p.media_type, 1);
    EXPECT_EQ(p.line_width, 4800u);
    EXPECT_EQ(p.height, 7016u);
    EXPECT_EQ(p.bit_page_size, 4209600u);
    EXPECT_EQ(p.jbig_length, 123456u);
    EXPECT_EQ(p.x_resolution, 600);
    EXPECT_EQ(p.width_mm10, 2015);
    EXPECT_EQ(p.length_mm10, 2970);
    EXPECT_EQ(s.pages[0].jbig, data);
}

TEST(PageStartRecord, MillimetresAndLowBytes)
{
    struct Case {
        int64_t pixels;
        int32_t dpi;
        uint16_t mm10;
    } cases[] = {
        {4760, 600, 2015}, {7016, 600, 2970}, {9520, 1200, 2015}, {5100, 600, 2159}, {1, 600, 0},
        {3, 600, 1},       {0, 600, 0},       {100, 0, 0},        {-5, 600, 0},
    };
    // Tenths of a millimetre, rounded to nearest: 3 px at 600 dpi is 1.27, giving 1, and 1 px is
    // 0.42, giving 0. Zero dpi and negative pixel counts give 0.
    for (const Case& c : cases)
        EXPECT_EQ(pixels_to_mm10(c.pixels, c.dpi), c.mm10) << c.pixels << " at " << c.dpi;

    // Values wider than their byte fields keep only the low byte: 0x1234 becomes 0x34 and 0x0503
    // becomes 0x03.
    page_start_fields f {0x1234, 0x0503, 64, 1, 8, 20, 0x10258, 64, 600};
    page_start_record r = make_page_start_record(f);
    EXPECT_EQ(r.page_size, 0x34);
    EXPECT_EQ(r.media_type, 0x03);
    EXPECT_EQ(r.x_resolution[0], 0x58);
    EXPECT_EQ(r.x_resolution[1], 0x02);
    // The checksum skips the last byte, so running it over the whole record must reproduce the
    // stored check.
    EXPECT_EQ(record_checksum(reinterpret_cast<const uint8_t*>(&r), 64), r.check);
}

// write_all finishes a long write to a slow pipe while signals without
// SA_RESTART keep interrupting it.
std::atomic<int> interrupts {0};
void count_interrupt(int)
{
    // It only counts, so the test can prove that signals really reached the writer.
    interrupts.fetch_add(1);
}

TEST(WriteAll, ContinuesAfterSignalsAndShortWrites)
{
    struct sigaction sa { };
    sa.sa_handler = count_interrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: the write returns EINTR or short
    struct sigaction old { };
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);

    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    // A one-page pipe buffer makes the writer block often, so signals arrive in the middle of
    // writes.
    fcntl(p[1], F_SETPIPE_SZ, 4096);

    std::string data(1 << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 131 + (i >> 9));

    std::atomic<bool> done {false};
    // Taken on the writing thread before the reader starts, so the reader knows which thread to
    // interrupt.
    pthread_t writer_thread = pthread_self();
    std::string got;
    std::thread reader([&] {
        char buf[1000];
        int rounds = 0;
        for (;;) {
            // Every fourth read interrupts the writer while it is likely blocked on the full pipe.
            if (++rounds % 4 == 0)
                pthread_kill(writer_thread, SIGUSR1);
            ssize_t n = read(p[0], buf, sizeof buf);
            // The reader stops at end of file, which comes once the writer closes its end.
            if (n <= 0)
                break;
            got.append(buf, static_cast<size_t>(n));
        }
        done = true;
    });
    ssize_t n = write_all(p[1], data.data(), data.size());
    // Closing the write end is what lets the reader see end of file and be joined.
    close(p[1]);
    reader.join();
    close(p[0]);
    sigaction(SIGUSR1, &old, nullptr);

    EXPECT_EQ(n, static_cast<ssize_t>(data.size()));
    EXPECT_TRUE(got == data) << "received " << got.size() << " of " << data.size() << " bytes";
    EXPECT_GT(interrupts.load(), 0);
}

TEST(WriteAll, ClosedOutputFails)
{
    struct sigaction ign {
    }, old {};
    ign.sa_handler = SIG_IGN;
    // With SIGPIPE ignored, a write to a pipe with no reader fails with EPIPE instead of killing
    // the process.
    sigaction(SIGPIPE, &ign, &old);
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    close(p[0]);
    // Cleared so that only write_all can have set EPIPE.
    errno = 0;
    EXPECT_EQ(write_all(p[1], "abc", 3), -1);
    EXPECT_EQ(errno, EPIPE);
    close(p[1]);
    sigaction(SIGPIPE, &old, nullptr);
}

TEST(StreamParser, AcceptsWellFormedStreams)
{
    parsed_stream s;
    std::string err;
    // A stream made only of the end-of-job line has no job header but is still complete.
    ASSERT_TRUE(parse_printer_stream(filter_stream::end_of_job(), s, &err)) << err;
    EXPECT_FALSE(s.has_job);
    EXPECT_TRUE(s.has_end);

    // An empty page is valid because its data length is zero.
    ASSERT_TRUE(parse_printer_stream(sample_stream({"abc", "", std::string(300, 'z')}), s, &err))
        << err;
    EXPECT_TRUE(s.has_job);
    EXPECT_TRUE(s.has_end);
    ASSERT_EQ(s.pages.size(), 3u);
    EXPECT_EQ(s.pages[0].jbig, "abc");
    EXPECT_EQ(s.pages[1].jbig, "");
    EXPECT_EQ(s.pages[2].jbig.size(), 300u);
    EXPECT_EQ(s.header.user, "alice");
    EXPECT_EQ(s.copies, 2);
}

// Every kind of damage is reported with its place; what came before stays.
TEST(StreamParser, ReportsDamage)
{
    const std::string good = sample_stream({"abcd", "efgh"});
    // Damage offsets: the header ends after KHPL CRLF and the 64-byte job-start record follows.
    // Each page is then a 64-byte start record, its 4 data bytes and a 64-byte end record.
    const size_t header_end = good.find("KHPL\r\n") + 6;
    const size_t page1 = header_end + 64;
    const size_t page2 = page1 + 64 + 4 + 64;
    struct Case {
        const char* what;
        std::function<std::string()> make;
        const char* message;
        size_t pages_kept;
    } cases[] = {
        {"empty", [] { return std::string(); }, "empty stream", 0},
        {"non-zero lead",
         [&] {
             std::string s = good;
             // Byte 100 lies inside the 512-byte zero lead.
             s[100] = 1;
             return s;
         },
         "leading byte", 0},
        {"bad PJL line",
         [&] {
             std::string s = good;
             s[512 + 40] = 'Q';
             return s;
         },
         "PJL line", 0},
        {"bad magic",
         [&] {
             std::string s = good;
             s[page1 + 1] = 'X';
             return s;
         },
         "magic", 0},
        {"bad check byte",
         [&] {
             std::string s = good;
             // Flipping one bit of the check byte is enough for the XOR to disagree.
             s[page1 + 63] ^= 1;
             return s;
         },
         "check byte", 0},
        {"wrong command",
         [&] {
             std::string s = good;
             // Byte 4 is the command letter, 's' for a page start. Writing 'e' makes it claim to
             // be a page end.
             s[page1 + 4] = 'e';
             return s;
         },
         "command", 0},
        {"reserved byte set",
         [&] {
             std::string s = good;
             // The check byte is corrected by the same XOR, so only the reserved-byte error fires.
             // Page 1 is already parsed, so one page is kept.
             s[page2 + 30] = 1;
             s[page2 + 63] ^= 1;
             return s;
         },
         "reserved", 1},
        {"length fields differ",
         [&] {
             std::string s = good;
             // Raises a length field from 4 to 5 and adjusts the check by 5^4, so the record is
             // valid except that its lengths disagree.
             s[page2 + 24] = 5;
             s[page2 + 63] ^= 5 ^ 4;
             return s;
         },
         "differ", 1},
        {"JBIG data cut", [&] { return good.substr(0, page2 + 64 + 2); }, "cut", 1},
        {"no end of job", [&] { return good.substr(0, good.size() - 19); }, "without end of job",
         2},
        {"bytes after end", [&] { return good + "x"; }, "after the end of job", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        parsed_stream s;
        std::string err;
        // A fresh target for each case means pages_kept counts only the pages the damaged stream
        // gave before the error.
        EXPECT_FALSE(parse_printer_stream(c.make(), s, &err));
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        // Every error message must carry the byte offset where it was found.
        EXPECT_NE(err.find("at byte "), std::string::npos) << err;
        EXPECT_EQ(s.pages.size(), c.pages_kept);
    }
}

}  // namespace
