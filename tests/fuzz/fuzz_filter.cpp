// Fuzz target: arbitrary bytes as the raster input of the whole filter.
// The first byte picks the job options and copies; the rest is the raster
// stream, read from standard input. The printer stream goes to /dev/null.
#include "filter/filter_main.h"

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Staging files larger than this fail with EFBIG, so an input that only
// claims a huge page costs an error, not minutes of coding white lines.
constexpr rlim_t staging_limit = 8 << 20;

const char* const option_sets[] = {
    "",
    "TonerSave=true",
    "KBrightness=Level10 KContrast=Level0",
    "KBrightness=Level0 KContrast=Level10 Collate=true",
    "PageSize=Custom.10x10mm MediaType=Thick Duplex=DuplexTumble",
    "media='JIS B5' TonerSave noCollate",
};
const char* const copies[] = {"1", "3", "70000", "", "x"};

int input_fd = -1;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The printer stream is not looked at; writes to /dev/null never fail.
    int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd < 0 || dup2(null_fd, STDOUT_FILENO) < 0)
        std::abort();
    close(null_fd);
    unsetenv("PPD");
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {staging_limit, staging_limit};
    setrlimit(RLIMIT_FSIZE, &limit);
    input_fd = memfd_create("raster", MFD_CLOEXEC);
    if (input_fd < 0)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return -1;
    const uint8_t pick = data[0];
    if (ftruncate(input_fd, 0) != 0 || pwrite(input_fd, data + 1, size - 1, 0) != ssize_t(size - 1)
        || lseek(input_fd, 0, SEEK_SET) != 0 || dup2(input_fd, STDIN_FILENO) < 0)
        std::abort();
    char job[] = "42";
    char user[] = "fuzz\x1buser";
    char title[] = "/tmp/dir/fuzz\ntitle.pdf";
    char prog[] = "rastertokhpl";
    char* argv[]
        = {prog,
           job,
           user,
           title,
           const_cast<char*>(copies[(pick >> 4) % (sizeof copies / sizeof *copies)]),
           const_cast<char*>(option_sets[pick % (sizeof option_sets / sizeof *option_sets)]),
           nullptr};
    const int status = rastertokhpl_main(6, argv);
    if (status != 0 && status != 1)
        std::abort();
    return 0;
}
