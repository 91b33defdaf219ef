// The filter program: job values, the page loop (stage each page's lines in
// an unlinked temporary file, read them back a stripe at a time to halftone
// and encode, send the page) and the end of job.
// Stripes are handed to the encoder's workers as soon as they are staged, so
// reading the raster overlaps coding the page.
#include "filter/filter_main.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <libgen.h>

#include <cups/cups.h>
#include <cups/raster.h>

#include "filter/page_encoder.h"
#include "filter/print_options.h"
#include "filter/print_settings.h"
#include "filter/printer_stream.h"
#include "filter/stripe_encoder.h"
#include "filter/tone_curve.h"

volatile sig_atomic_t cancel_requested = 0;

void on_sigterm(int)
{
    cancel_requested = 1;
}

void debug_log(const char* format, ...)
{
    std::fprintf(stderr, "DEBUG: %ld ", static_cast<long>(std::time(nullptr)));
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
}

namespace {

constexpr uint32_t reference_dpi = 600;
constexpr uint64_t width_limit = 4902;  // pixels per 600 dpi
constexpr uint64_t height_limit = 7016; // pixels per 600 dpi
constexpr uint64_t clamped_width = 4760;
constexpr int clamped_page_size = 2;    // A4
constexpr uint32_t max_resolution = 65535; // the record's 16-bit field
constexpr size_t discard_chunk = 65536;
constexpr uint64_t staging_batch = 1 << 18; // bytes of lines per staging write

// The job's staging file: created with the first page, its name removed at
// once (a failed job leaves no copy of a page behind), and reused page after
// page. It is sized for the whole page; the encoder reads back only the
// lines this page staged, so a short page prints white below them.
struct staging_file {
    int fd = -1;
    uint64_t size = 0;
    ~staging_file()
    {
        if (fd >= 0)
            close(fd);
    }
};

// Owns the raster stream and the input descriptor.
struct raster_input {
    int fd = -1;
    bool own_fd = false;
    cups_raster_t* raster = nullptr;
    ~raster_input()
    {
        if (raster)
            cupsRasterClose(raster);
        if (own_fd && fd >= 0)
            close(fd);
    }
};

int parse_copies(const char* text)
{
    long long v = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        if (v > INT32_MAX)
            return INT32_MAX;
    }
    return int(v);
}

enum class staging_result { ok, not_created, empty, no_room };

staging_result prepare_staging(staging_file& sf, uint64_t size)
{
    if (sf.fd < 0) {
        char name[1024];
        sf.fd = cupsTempFd(name, sizeof name);
        if (sf.fd < 0)
            return staging_result::not_created;
        unlink(name);
        fcntl(sf.fd, F_SETFD, FD_CLOEXEC);
    }
    if (size == 0)
        return staging_result::empty; // nothing to stage or print
    if (size > uint64_t(INT64_MAX)) {
        errno = EFBIG;
        return staging_result::no_room;
    }
    if (size > sf.size) {
        if (ftruncate(sf.fd, off_t(size)) != 0)
            return staging_result::no_room;
        sf.size = size;
    }
    return staging_result::ok;
}

// Writes staged lines at `at`, continuing after signals and short writes.
// A failure is not detected (the lines then read back white).
void stage_lines(int fd, const uint8_t* p, size_t n, uint64_t at)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t w = pwrite(fd, p + done, n - done, off_t(at + done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        done += size_t(w);
    }
}

} // namespace

int rastertokhpl_main(int argc, char** argv)
{
    cancel_requested = 0;
    signal(SIGPIPE, SIG_IGN);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_sigterm;
    sa.sa_flags = SA_RESETHAND; // one shot; no restart of interrupted calls
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);

    if (argc != 6 && argc != 7)
        return 1;

    char user[512];
    std::snprintf(user, sizeof user, "%s", argv[2]);
    std::string title_path = argv[3];
    std::vector<char> title_buf(title_path.begin(), title_path.end());
    title_buf.push_back('\0');
    const std::string title = basename(title_buf.data());

    raster_input in;
    if (argc == 7) {
        in.fd = open(argv[6], O_RDONLY | O_CLOEXEC);
        if (in.fd < 0) {
            std::perror("ERROR: Unable to open raster file - ");
            sleep(1);
            return 1;
        }
        in.own_fd = true;
    } else {
        in.fd = 0;
    }

    print_settings settings;
    std::memset(&settings, 0, sizeof settings);
    load_print_options(&settings, argv[5]);
    settings.copies = parse_copies(argv[4]);
    build_tone_table(settings.brightness, settings.contrast);

    in.raster = cupsRasterOpen(in.fd, CUPS_RASTER_READ);
    if (!in.raster)
        return 1;

    // The page data outlives the encoder, whose workers append to it.
    page_data encoded;
    std::unique_ptr<stripe_encoder> encoder;
    staging_file staging;
    std::vector<uint8_t> batch;   // staged lines on their way to the file
    std::vector<uint8_t> discard; // the rest of a raster line longer than staged
    int page = 1;
    cups_page_header2_t header;
    while (cupsRasterReadHeader2(in.raster, &header)) {
        if (cancel_requested)
            break;
        std::fprintf(stderr, "PAGE: %d %d\n", page, header.NumCopies);

        // The filter prints one byte per pixel; anything else would be
        // read past the staged page.
        if (header.cupsBitsPerPixel != 8 || header.cupsBytesPerLine != header.cupsWidth) {
            std::fprintf(stderr, "ERROR: Unsupported raster page: %u bits per pixel, "
                                 "%u bytes per line for %u pixels; only 8-bit pages print\n",
                         header.cupsBitsPerPixel, header.cupsBytesPerLine, header.cupsWidth);
            return 1;
        }
        const uint32_t x_dpi = header.HWResolution[0];
        const uint32_t y_dpi = header.HWResolution[1];
        if (x_dpi > max_resolution || y_dpi > max_resolution) {
            std::fprintf(stderr, "ERROR: Unsupported raster page: resolution %ux%u dpi\n",
                         x_dpi, y_dpi);
            return 1;
        }
        settings.x_resolution = int32_t(x_dpi);
        settings.y_resolution = int32_t(y_dpi);
        settings.bytes_per_line = int32_t(header.cupsBytesPerLine);
        settings.width = float(header.cupsWidth);
        settings.height = float(header.cupsHeight);

        const uint64_t kx = x_dpi / reference_dpi;
        const uint64_t ky = y_dpi / reference_dpi;
        if (header.cupsWidth > kx * width_limit || header.cupsHeight > ky * height_limit) {
            settings.page_size = clamped_page_size;
            settings.height = float(ky * height_limit);
            settings.width = float(kx * clamped_width);
            settings.bytes_per_line =
                int32_t(settings.width * float(header.cupsBitsPerPixel) * 0.125f);
        }
        const uint64_t width = uint64_t(settings.width);
        const uint64_t height = uint64_t(settings.height);
        const uint64_t bytes_per_line = uint64_t(settings.bytes_per_line);
        if (!page_fits_record(width, height)) {
            std::fprintf(stderr, "ERROR: Page of %llux%llu pixels does not fit the page record\n",
                         static_cast<unsigned long long>(width),
                         static_cast<unsigned long long>(height));
            return 1;
        }

        if (page == 1) {
            static const char zeros[512] = {};
            write_all(1, zeros, sizeof zeros);
            write_job_header(user, title.c_str(), 1, settings);
        }

        // Lines are staged a batch at a time (at most a stripe); only the
        // staged part of a raster line is kept, the rest of a longer line is
        // read through a small buffer and dropped.
        const uint64_t batch_lines =
            std::clamp<uint64_t>(bytes_per_line ? staging_batch / bytes_per_line : 1, 1,
                                 jbig_stripe_lines);
        try {
            batch.resize(size_t(batch_lines * bytes_per_line));
            discard.resize(std::min<size_t>(discard_chunk, header.cupsBytesPerLine));
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "ERROR: Unable to allocate memory for raster lines\n");
            return 1;
        }

        const staging_result staged_file = prepare_staging(staging, bytes_per_line * height);
        if (staged_file == staging_result::no_room) {
            std::fprintf(stderr, "ERROR: Unable to stage a page of %llu bytes: %s\n",
                         static_cast<unsigned long long>(bytes_per_line * height),
                         std::strerror(errno));
            return 1;
        }
        if (staged_file != staging_result::ok)
            return 1; // not created, or an empty page

        if (!encoder)
            encoder = std::make_unique<stripe_encoder>();
        if (!encoded.open(size_t(std::min<uint64_t>(aligned_line_width(width) / 8 * height,
                                                      uint64_t(64) << 20)))) {
            std::fprintf(stderr, "ERROR: Unable to allocate memory for the page\n");
            return 1;
        }
        // The staged bytes are raw raster bytes: the tone curve is applied
        // with the halftone, and a line narrower than the staged line is
        // white past its end (a clamp by height alone).
        const uint32_t line_bytes = uint32_t(std::min<uint64_t>(header.cupsBytesPerLine,
                                                                bytes_per_line));
        stripe_encoder::page pg;
        pg.fd = staging.fd;
        pg.stride = size_t(bytes_per_line);
        pg.width = width;
        pg.data_width = std::min<uint64_t>(width, line_bytes);
        pg.height = height;
        pg.tone = tone_table;
        pg.toner_save = settings.toner_save == 1;
        encoder->begin(pg, encoded);

        uint64_t staged = 0;
        uint64_t in_batch = 0;
        auto flush = [&] {
            const uint64_t lines_before = staged - in_batch;
            stage_lines(staging.fd, batch.data(), size_t(in_batch * bytes_per_line),
                        lines_before * bytes_per_line);
            in_batch = 0;
        };
        for (uint32_t i = 0; i < header.cupsHeight; ++i) {
            const uint32_t want = header.cupsBytesPerLine;
            if (want == 0)
                break; // an empty read counts as a failed one
            const bool keep = float(i) < settings.height;
            uint8_t* line = keep ? batch.data() + in_batch * bytes_per_line : nullptr;
            uint32_t first = 0;
            if (keep && line_bytes > 0) {
                first = line_bytes;
                if (cupsRasterReadPixels(in.raster, line, first) != first)
                    break;
            }
            bool ok = true;
            for (uint32_t left = want - first; left > 0 && ok;) {
                const uint32_t n = uint32_t(std::min<size_t>(left, discard.size()));
                ok = cupsRasterReadPixels(in.raster, discard.data(), n) == n;
                left -= n;
            }
            if (!ok)
                break;
            if (keep) {
                std::memset(line + first, 0, size_t(bytes_per_line - first));
                ++in_batch;
                staged = uint64_t(i) + 1;
                const bool stripe_end = staged % jbig_stripe_lines == 0;
                if (in_batch == batch_lines || stripe_end)
                    flush();
                if (stripe_end)
                    encoder->lines_ready(staged);
            }
        }
        flush();

        if (!encoder->finish(staged)) {
            std::fprintf(stderr, "ERROR: Unable to allocate memory for the page\n");
            return 1;
        }
        if (!send_encoded_page(1, encoded, settings.page_size, settings.media_type,
                               settings.x_resolution, settings.y_resolution, width, height))
            return 1;

        write_page_end(1);
        ++page;
    }

    write_job_end(1);
    return 0;
}
