// Whole-file reads and writes through one descriptor, close-on-exec.
#include "tests/support/read_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lume_test {

bool read_file(const std::string& path, std::string* out)
{
    // Cleared first, so a failed open leaves out empty; bytes read before a later read error stay
    // in it.
    out->clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // Reads interrupted by a signal are retried; end of file or another error ends the loop,
        // an error also making the result false.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        out->append(buffer, size_t(n));
    }
    ::close(fd);
    return ok;
}

std::string read_file(const std::string& path)
{
    std::string text;
    read_file(path, &text);
    return text;
}

bool write_file(const std::string& path, const std::string& text, mode_t mode)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    // One write call; a short write counts as failure.
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    // fchmod also sets mode on a file that already existed, which the mode argument of open does
    // not.
    ok = fchmod(fd, mode) == 0 && ok;
    return ::close(fd) == 0 && ok;
}

}  // namespace lume_test
