// Writes the fuzz target's seed corpus: small valid raster streams, each
// behind the byte that picks the job options. Run once; the files are kept
// in tests/fuzz/corpus.
#include "tests/support/filter_raster.h"

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// Puts the stream in the fuzz target's layout: the pick byte first, then the raster stream.
// Returns false when the memory file, the raster writer, the output file or its final close fails.
bool write_seed(const std::string& dir, const char* name, uint8_t pick,
                const std::vector<test_raster_page>& pages, bool compressed)
{
    int fd = memfd_create("seed", MFD_CLOEXEC);
    if (fd < 0 || !write_test_raster(fd, pages, compressed))
        return false;
    std::string raster;
    char buf[4096];
    ssize_t n;
    // write_test_raster leaves the offset at the end of the stream, so it is rewound before the
    // stream is read back.
    lseek(fd, 0, SEEK_SET);
    while ((n = read(fd, buf, sizeof buf)) > 0)
        raster.append(buf, size_t(n));
    close(fd);
    FILE* f = std::fopen((dir + "/" + name).c_str(), "wbe");
    if (!f)
        return false;
    std::fputc(pick, f);
    std::fwrite(raster.data(), 1, raster.size(), f);
    // The fclose result counts, so a failed flush of the buffered seed is reported as a failure.
    return std::fclose(f) == 0;
}

// Fields other than the size, both resolutions and the pixel function keep their defaults. one_bit
// below sets bits_per_pixel only after the call.
test_raster_page page(unsigned w, unsigned h, unsigned dpi,
                      std::function<uint8_t(unsigned, unsigned)> pixel)
{
    test_raster_page p;
    p.width = w;
    p.height = h;
    p.x_dpi = p.y_dpi = dpi;
    p.pixel = std::move(pixel);
    return p;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s corpus-directory\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    auto grad = raster_patterns::gradient(70);
    test_raster_page one_bit = page(64, 8, 600, raster_patterns::noise);
    one_bit.bits_per_pixel = 1;
    // The chain stops at the first failing seed, and main then returns 1. Each pick byte selects
    // its options as the fuzz target does. For example, 0x11 is 17: 17 % 6 gives the sixth option
    // set and (17 >> 4) % 5 gives copies "3".
    bool ok = write_seed(dir, "gradient_600dpi", 0x00, {page(70, 20, 600, grad)}, false)
        && write_seed(dir, "two_pages_compressed", 0x11,
                      {page(65, 9, 600, raster_patterns::text),
                       page(64, 130, 600, raster_patterns::noise)},
                      true)
        && write_seed(dir, "toner_save_1200dpi", 0x21,
                      {page(100, 17, 1200, raster_patterns::noise)}, false)
        && write_seed(dir, "tiny_page", 0x32, {page(1, 1, 600, raster_patterns::noise)}, true)
        && write_seed(dir, "low_resolution", 0x03, {page(30, 5, 300, grad)}, false)
        && write_seed(dir, "one_bit_page", 0x04, {one_bit}, false)
        && write_seed(dir, "options_three_pages", 0x45,
                      {page(8, 3, 600, grad), page(129, 2, 600, raster_patterns::text),
                       page(16, 16, 600, raster_patterns::noise)},
                      true);
    return ok ? 0 : 1;
}
