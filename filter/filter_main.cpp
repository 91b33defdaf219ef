// The filter program: job values, the page loop (stage each page's lines in
// an unlinked temporary file, read them back a stripe at a time to halftone
// and encode, send the page) and the end of job.
// Stripes are handed to the encoder's workers as soon as they are staged, so
// reading the raster overlaps coding the page.
#include "filter/filter_main.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <libgen.h>

#include <cups/cups.h>
#include <cups/raster.h>

#include "filter/descriptor.h"
#include "filter/page_encoder.h"
#include "filter/print_options.h"
#include "filter/print_settings.h"
#include "filter/printer_stream.h"
#include "filter/staging_file.h"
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
constexpr uint64_t width_limit = 4902;   // pixels per 600 dpi
constexpr uint64_t height_limit = 7016;  // pixels per 600 dpi
constexpr uint64_t clamped_width = 4760;
constexpr int clamped_page_size = 2;        // A4
constexpr uint32_t max_resolution = 65535;  // the record's 16-bit field
constexpr size_t discard_chunk = 65536;
constexpr uint64_t staging_batch = 1 << 18;  // bytes of lines per staging write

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

// What the job keeps from page to page. The encoder comes last: its
// workers are joined before the page data and the staging file they use go.
struct job_state {
    page_data encoded;
    staging_file staging;
    std::vector<uint8_t> batch;    // staged lines on their way to the file
    std::vector<uint8_t> discard;  // the rest of a raster line longer than staged
    std::unique_ptr<stripe_encoder> encoder;
};

// The printed page after the clamp.
struct page_geometry {
    uint64_t width = 0;           // pixels
    uint64_t height = 0;          // lines
    uint64_t bytes_per_line = 0;  // staged bytes per line
    uint32_t line_bytes = 0;      // raster bytes kept of each line
    uint64_t batch_lines = 0;     // lines per staging write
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

void install_signal_handlers()
{
    signal(SIGPIPE, SIG_IGN);
    // A write past a file-size limit then fails with EFBIG and takes the
    // error path of that write instead of ending the process.
    signal(SIGXFSZ, SIG_IGN);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_sigterm;
    sa.sa_flags = SA_RESETHAND;  // one shot; no restart of interrupted calls
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
}

// The raster file argument, or standard input without one. False (with
// the message) when the file cannot be opened.
bool open_raster_input(raster_input& in, const char* file)
{
    if (!file) {
        in.fd = 0;
        return true;
    }
    in.fd = keep_above_stdio(open(file, O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) {
        std::perror("ERROR: Unable to open raster file - ");
        sleep(1);
        return false;
    }
    in.own_fd = true;
    return true;
}

// Checks the page header, takes its resolution and size into the settings
// and clamps a page larger than the printer's largest to A4 width and the
// limit's height. False (with the message) when the page cannot print.
bool page_geometry_of(const cups_page_header2_t& header, print_settings& settings, page_geometry& g)
{
    // The filter prints one byte per pixel; anything else would be
    // read past the staged page.
    if (header.cupsBitsPerPixel != 8 || header.cupsBytesPerLine != header.cupsWidth) {
        std::fprintf(stderr,
                     "ERROR: Unsupported raster page: %u bits per pixel, "
                     "%u bytes per line for %u pixels; only 8-bit pages print\n",
                     header.cupsBitsPerPixel, header.cupsBytesPerLine, header.cupsWidth);
        return false;
    }
    const uint32_t x_dpi = header.HWResolution[0];
    const uint32_t y_dpi = header.HWResolution[1];
    if (x_dpi > max_resolution || y_dpi > max_resolution) {
        std::fprintf(stderr, "ERROR: Unsupported raster page: resolution %ux%u dpi\n", x_dpi,
                     y_dpi);
        return false;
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
        settings.bytes_per_line = int32_t(settings.width * float(header.cupsBitsPerPixel) * 0.125f);
    }
    g.width = uint64_t(settings.width);
    g.height = uint64_t(settings.height);
    g.bytes_per_line = uint64_t(settings.bytes_per_line);
    if (!page_fits_record(g.width, g.height)) {
        std::fprintf(stderr, "ERROR: Page of %llux%llu pixels does not fit the page record\n",
                     static_cast<unsigned long long>(g.width),
                     static_cast<unsigned long long>(g.height));
        return false;
    }
    // Only the staged part of a raster line is kept; a line narrower than
    // the staged line is white past its end (a clamp by height alone).
    g.line_bytes = uint32_t(std::min<uint64_t>(header.cupsBytesPerLine, g.bytes_per_line));
    // Lines are staged a batch at a time, at most a stripe.
    g.batch_lines = std::clamp<uint64_t>(g.bytes_per_line ? staging_batch / g.bytes_per_line : 1, 1,
                                         jbig_stripe_lines);
    return true;
}

// Readies the line buffers, the staging file and the page data for a page,
// and starts the page on the encoder. False (with the message, if any) when
// the page cannot be staged.
bool prepare_page_staging(job_state& job, const cups_page_header2_t& header,
                          const print_settings& settings, const page_geometry& g)
{
    try {
        job.batch.resize(size_t(g.batch_lines * g.bytes_per_line));
        job.discard.resize(std::min<size_t>(discard_chunk, header.cupsBytesPerLine));
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "ERROR: Unable to allocate memory for raster lines\n");
        return false;
    }

    const uint64_t page_bytes = g.bytes_per_line * g.height;
    const staging_result staged_file = prepare_staging(job.staging, page_bytes);
    if (staged_file == staging_result::no_room) {
        std::fprintf(stderr, "ERROR: Unable to stage a page of %llu bytes: %s\n",
                     static_cast<unsigned long long>(page_bytes), std::strerror(errno));
        return false;
    }
    if (staged_file != staging_result::ok)
        return false;  // not created, or an empty page

    if (!job.encoder)
        job.encoder = std::make_unique<stripe_encoder>();
    if (!job.encoded.open(size_t(
            std::min<uint64_t>(aligned_line_width(g.width) / 8 * g.height, uint64_t(64) << 20)))) {
        std::fprintf(stderr, "ERROR: Unable to allocate memory for the page\n");
        return false;
    }
    // The staged bytes are raw raster bytes: the tone curve is applied
    // with the halftone.
    stripe_encoder::page pg;
    pg.fd = job.staging.fd;
    pg.stride = size_t(g.bytes_per_line);
    pg.width = g.width;
    pg.data_width = std::min<uint64_t>(g.width, g.line_bytes);
    pg.height = g.height;
    pg.tone = tone_table;
    pg.toner_save = settings.toner_save == 1;
    job.encoder->begin(pg, job.encoded);
    return true;
}

// Reads the page's raster lines, stages those within the printed height
// and hands every completed stripe to the encoder. The rest of a longer
// line is read through a small buffer and dropped. Returns the lines
// staged; a read that fails ends the page there.
uint64_t stage_page_lines(job_state& job, cups_raster_t* raster, const cups_page_header2_t& header,
                          float printed_height, const page_geometry& g)
{
    uint64_t staged = 0;
    uint64_t in_batch = 0;
    auto flush = [&] {
        const uint64_t lines_before = staged - in_batch;
        stage_lines(job.staging.fd, job.batch.data(), size_t(in_batch * g.bytes_per_line),
                    lines_before * g.bytes_per_line);
        in_batch = 0;
    };
    for (uint32_t i = 0; i < header.cupsHeight; ++i) {
        const uint32_t want = header.cupsBytesPerLine;
        if (want == 0)
            break;  // an empty read counts as a failed one
        const bool keep = float(i) < printed_height;
        uint8_t* line = keep ? job.batch.data() + in_batch * g.bytes_per_line : nullptr;
        uint32_t first = 0;
        if (keep && g.line_bytes > 0) {
            first = g.line_bytes;
            if (cupsRasterReadPixels(raster, line, first) != first)
                break;
        }
        bool ok = true;
        for (uint32_t left = want - first; left > 0 && ok;) {
            const uint32_t n = uint32_t(std::min<size_t>(left, job.discard.size()));
            ok = cupsRasterReadPixels(raster, job.discard.data(), n) == n;
            left -= n;
        }
        if (!ok)
            break;
        if (keep) {
            std::memset(line + first, 0, size_t(g.bytes_per_line - first));
            ++in_batch;
            staged = uint64_t(i) + 1;
            const bool stripe_end = staged % jbig_stripe_lines == 0;
            if (in_batch == g.batch_lines || stripe_end)
                flush();
            if (stripe_end)
                job.encoder->lines_ready(staged);
        }
    }
    flush();
    return staged;
}

// One page after its header: geometry, the job header before the first
// page, staging, the lines, and the coded page. False when the job fails.
bool print_page(job_state& job, cups_raster_t* raster, const cups_page_header2_t& header,
                print_settings& settings, int page, const char* user, const std::string& title)
{
    page_geometry g;
    if (!page_geometry_of(header, settings, g))
        return false;

    if (page == 1) {
        static const char zeros[512] = {};
        write_all(1, zeros, sizeof zeros);
        write_job_header(user, title.c_str(), 1, settings);
    }

    if (!prepare_page_staging(job, header, settings, g))
        return false;
    const uint64_t staged = stage_page_lines(job, raster, header, settings.height, g);

    if (!job.encoder->finish(staged)) {
        std::fprintf(stderr, "ERROR: Unable to allocate memory for the page\n");
        return false;
    }
    if (!send_encoded_page(1, job.encoded, settings.page_size, settings.media_type,
                           settings.x_resolution, settings.y_resolution, g.width, g.height))
        return false;

    write_page_end(1);
    return true;
}

}  // namespace

int rastertokhpl_main(int argc, char** argv)
{
    cancel_requested = 0;
    install_signal_handlers();

    if (argc != 6 && argc != 7)
        return 1;

    char user[512];
    std::snprintf(user, sizeof user, "%s", argv[2]);
    std::string title_path = argv[3];
    std::vector<char> title_buf(title_path.begin(), title_path.end());
    title_buf.push_back('\0');
    const std::string title = basename(title_buf.data());

    raster_input in;
    if (!open_raster_input(in, argc == 7 ? argv[6] : nullptr))
        return 1;

    print_settings settings;
    std::memset(&settings, 0, sizeof settings);
    load_print_options(&settings, argv[5]);
    settings.copies = parse_copies(argv[4]);
    build_tone_table(settings.brightness, settings.contrast);

    in.raster = cupsRasterOpen(in.fd, CUPS_RASTER_READ);
    if (!in.raster)
        return 1;

    job_state job;
    int page = 1;
    cups_page_header2_t header;
    while (cupsRasterReadHeader2(in.raster, &header)) {
        if (cancel_requested)
            break;
        std::fprintf(stderr, "PAGE: %d %d\n", page, header.NumCopies);
        if (!print_page(job, in.raster, header, settings, page, user, title))
            return 1;
        ++page;
    }

    write_job_end(1);
    return 0;
}
