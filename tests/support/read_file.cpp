// Whole-file reads through one descriptor, close-on-exec.
#include "tests/support/read_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace lume_test {

bool read_file(const std::string& path, std::string* out)
{
    out->clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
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

}  // namespace lume_test
