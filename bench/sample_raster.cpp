// Writes sample pages as CUPS raster: sample_raster OUT [-c] [-d DPI]
// [-s WIDTHxHEIGHT] KIND... with KIND text, gradient or photo. The default
// page is A4 (4958 x 7016 pixels at 600 dpi).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/sample_pages.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUT [-c] [-d DPI] [-s WxH] text|gradient|photo...\n",
                     argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    bool compressed = false;
    unsigned dpi = 600, width = 0, height = 0;
    std::vector<sample::kind> pages;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-c") {
            compressed = true;
        } else if (a == "-d" && i + 1 < argc) {
            dpi = unsigned(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "-s" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%ux%u", &width, &height) != 2)
                return 2;
        } else if (a == "text") {
            pages.push_back(sample::kind::text);
        } else if (a == "gradient") {
            pages.push_back(sample::kind::gradient);
        } else if (a == "photo") {
            pages.push_back(sample::kind::photo);
        } else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    if (dpi == 0)
        return 2;
    if (width == 0 || height == 0) {
        width = 595 * dpi / 72;  // A4, 595 x 842 points
        height = 842 * dpi / 72;
    }
    if (!sample::write_raster(out, pages, width, height, dpi, compressed)) {
        std::perror(out.c_str());
        return 1;
    }
    return 0;
}
