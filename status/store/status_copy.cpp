// The private copy of the status file: made from the checked descriptor,
// synced and renamed over the status file, its folder always removed.
#include "status/store/status_copy.h"

#include "status/store/status_file_check.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool write_all(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool copy_data(int from, int to)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(from, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!write_all(to, buffer, size_t(n)))
            return false;
    }
}

// Empties a folder of ours (the settings class leaves only plain files in
// it, its lock and its save file) and removes it.
void remove_folder(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (DIR* d = fdopendir(fd)) {
            while (dirent* e = readdir(d)) {
                if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                    unlinkat(dirfd(d), e->d_name, 0);
            }
            closedir(d);
        } else {
            close(fd);
        }
    }
    rmdir(folder.c_str());
}
}  // namespace

StatusCopy::~StatusCopy()
{
    if (!folder_.empty())
        remove_folder(folder_);
}

int StatusCopy::open(const char* path, bool create)
{
    if (!folder_.empty())
        return -1;  // one copy per object
    struct stat st;
    const int fd = open_status_file(path, create, &st);
    if (fd == kStatusFileAbsent)
        return 1;
    if (fd < 0)
        return -1;
    target_ = path;
    mode_ = st.st_mode & 0777;
    std::string folder = target_ + ".XXXXXX";
    if (!mkdtemp(&folder[0])) {
        ::close(fd);
        return -1;
    }
    folder_ = folder;
    copy_ = folder_ + "/status";
    const int out
        = ::open(copy_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const bool ok = out >= 0 && copy_data(fd, out);
    ::close(fd);
    if (out >= 0 && ::close(out) != 0)
        return -1;
    return ok ? 0 : -1;
}

int StatusCopy::commit()
{
    if (copy_.empty())
        return -1;
    const int fd = ::open(copy_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const bool ok = fchmod(fd, mode_) == 0 && fsync(fd) == 0;
    ::close(fd);
    if (!ok || rename(copy_.c_str(), target_.c_str()) != 0)
        return -1;
    return 0;
}
