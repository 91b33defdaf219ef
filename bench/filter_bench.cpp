// Benchmark of the rastertokhpl program on a 600-dpi A4 job (a text-like, a
// gradient and a photo-like page). For each page it measures the floor F:
// one single-threaded whole-page JBIG-KIT encode of that page's one-bit
// image with the filter's settings. It runs the filter (a child process) on
// each page alone and on the whole job, several times, and prints the wall
// times, their ratio to F and the filter's peak resident memory.
//
//   filter_bench [path/to/rastertokhpl] [-n RUNS] [-u]   (-u: uncompressed raster)
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/sample_pages.h"
#include "filter/halftone.h"
#include "filter/page_encoder.h"
#include "filter/tone_curve.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr unsigned dpi = 600;
constexpr unsigned page_w = 595 * dpi / 72;  // A4 as CUPS rasterizes it
constexpr unsigned page_h = 842 * dpi / 72;
constexpr unsigned printed_w = 4760;  // the filter's clamp
constexpr unsigned printed_h = 7016;

struct run_result {
    double seconds = 0;               // exec to exit
    std::vector<double> page_starts;  // when each "PAGE:" line arrived
    long max_rss_kb = 0;
    int status = -1;
};

// Runs the filter on the raster file with standard output to /dev/null and
// standard error read here, so each page's "PAGE:" line can be timed.
run_result run_filter(const std::string& filter, const std::string& raster)
{
    run_result r;
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0)
        return r;
    const auto t0 = clock_type::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open("/dev/null", O_WRONLY);
        dup2(out, 1);
        dup2(err[1], 2);
        execl(filter.c_str(), "rastertokhpl", "1", "bench", "bench job", "1", "", raster.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(err[1]);
    std::string pending;
    char buf[4096];
    ssize_t n;
    while ((n = read(err[0], buf, sizeof buf)) > 0) {
        const double at = std::chrono::duration<double>(clock_type::now() - t0).count();
        pending.append(buf, size_t(n));
        size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            if (pending.compare(0, 6, "PAGE: ") == 0)
                r.page_starts.push_back(at);
            pending.erase(0, nl + 1);
        }
    }
    close(err[0]);
    int status = 0;
    struct rusage ru;
    std::memset(&ru, 0, sizeof ru);
    wait4(pid, &status, 0, &ru);
    r.seconds = std::chrono::duration<double>(clock_type::now() - t0).count();
    r.max_rss_kb = ru.ru_maxrss;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// F: the page's one-bit image as the filter prints it, coded in one
// jbg_enc_out on this thread. Returns the best of `runs`.
double floor_seconds(sample::kind k, int runs, size_t* jbig_bytes)
{
    build_tone_table(0, 0);
    const size_t w64 = size_t(aligned_line_width(printed_w));
    std::vector<uint8_t> bits(w64 / 8 * printed_h);
    std::vector<uint8_t> line(page_w);
    const halftone_table table = make_halftone_table(nullptr, false);
    for (unsigned y = 0; y < printed_h; ++y) {
        sample::fill_line(k, page_w, page_h, dpi, y, line.data());
        apply_tone_table(line.data(), line.size());
        halftone_rows(table, line.data(), line.size(), printed_w, y, 1, bits.data() + y * (w64 / 8),
                      w64 / 8);
    }
    // The output buffer is sized and touched before timing, so F is the
    // encoder's own time.
    page_data data;
    data.open(bits.size() * 2);
    jbig_encode_bitmap(data, w64, printed_h, bits.data());
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        data.open(bits.size() * 2);
        const auto t0 = clock_type::now();
        jbig_encode_bitmap(data, w64, printed_h, bits.data());
        best = std::min(best, std::chrono::duration<double>(clock_type::now() - t0).count());
        *jbig_bytes = data.size();
    }
    return best;
}

std::string find_filter(const char* argv0)
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, size_t(n)) : std::string(argv0);
    dir = dir.substr(0, dir.rfind('/'));
    return dir + "/../filter/rastertokhpl";
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    std::string filter;
    int runs = 5;
    bool compressed = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-n" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "-u")
            compressed = false;
        else
            filter = a;
    }
    if (filter.empty())
        filter = find_filter(argv[0]);
    if (access(filter.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "cannot run %s\n", filter.c_str());
        return 1;
    }

    char tmpl[] = "/tmp/filter_bench_XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = tmpl;
    const std::vector<sample::kind> kinds
        = {sample::kind::text, sample::kind::gradient, sample::kind::photo};
    const std::string job = dir + "/job.ras";
    if (!sample::write_raster(job, kinds, page_w, page_h, dpi, compressed))
        return 1;

    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        cpus = CPU_COUNT(&set);
    std::printf("rastertokhpl benchmark: %s, %ld CPUs, %s raster, %u x %u pixels at %u dpi, "
                "%d runs (median)\n",
                filter.c_str(), cpus, compressed ? "compressed" : "uncompressed", page_w, page_h,
                dpi, runs);
    std::vector<double> floors;
    std::vector<size_t> sizes;
    double sum_f = 0;
    for (sample::kind k : kinds) {
        size_t bytes = 0;
        floors.push_back(floor_seconds(k, runs, &bytes));
        sizes.push_back(bytes);
        sum_f += floors.back();
    }

    // Page p's time runs from its "PAGE:" line to the next one (the last
    // page's to the exit); the start-up before page 1 is shown apart.
    std::vector<std::vector<double>> page_times(kinds.size());
    std::vector<double> totals, startups;
    long peak_kb = 0;
    bool ok = true;
    for (int i = 0; i < runs; ++i) {
        const run_result r = run_filter(filter, job);
        ok = ok && r.status == 0 && r.page_starts.size() == kinds.size();
        if (!ok)
            break;
        peak_kb = std::max(peak_kb, r.max_rss_kb);
        totals.push_back(r.seconds);
        startups.push_back(r.page_starts[0]);
        for (size_t p = 0; p < kinds.size(); ++p) {
            const double end = p + 1 < kinds.size() ? r.page_starts[p + 1] : r.seconds;
            page_times[p].push_back(end - r.page_starts[p]);
        }
    }
    if (!ok) {
        std::printf("the filter failed\n");
        unlink(job.c_str());
        rmdir(dir.c_str());
        return 1;
    }

    std::printf("%-10s %10s %10s %10s %8s\n", "page", "JBIG bytes", "F (s)", "filter (s)", "ratio");
    for (size_t p = 0; p < kinds.size(); ++p) {
        const double m = median(page_times[p]);
        std::printf("%-10s %10zu %10.3f %10.3f %8.2f\n", sample::name(kinds[p]), sizes[p],
                    floors[p], m, m / floors[p]);
    }
    const double total = median(totals);
    std::printf("%-10s %10s %10s %10.3f\n", "start-up", "", "", median(startups));
    std::printf("%-10s %10s %10.3f %10.3f %8.2f\n", "job", "", sum_f, total, total / sum_f);
    std::printf("peak resident memory of the filter: %.1f MB\n", double(peak_kb) / 1024.0);

    unlink(job.c_str());
    rmdir(dir.c_str());
    return ok ? 0 : 1;
}
