// The private copy of the status file: made from the checked descriptor,
// synced and renamed over the status file, its folder always removed.
#include "status/store/status_copy.h"

#include "status/store/copy_folder.h"
#include "status/store/status_file_check.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Loops until every byte is written; a write cut short by a signal (EINTR) is retried, and any
// other failure or a zero count gives false.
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

// Reads 64 KiB at a time until end of file: a 150000-byte file takes reads of 65536, 65536 and
// 18928 bytes, then one returning 0.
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
}  // namespace

StatusCopy::~StatusCopy()
{
    // Closing a writer's descriptor frees the status file's lock; the folder and its copy go after
    // it.
    if (fileFd_ >= 0)
        ::close(fileFd_);
    if (folderFd_ >= 0)
        remove_copy_folder(folderFd_, folder_);
}

int StatusCopy::open(const char* path, bool write, LockWait& wait)
{
    // A second open on the same object, or a null or empty path, is refused.
    if (!folder_.empty() || fileFd_ >= 0 || !path || !*path)
        return -1;  // one copy per object
    remove_abandoned_copy_folders(path);
    struct stat st;
    const int fd
        = write ? open_locked_status_file(path, &st, wait) : open_status_file(path, false, &st);
    if (fd == kStatusFileAbsent)
        return 1;
    if (fd < 0)
        return -1;
    target_ = path;
    // Only the permission bits are kept, for commit to give the copy.
    mode_ = st.st_mode & 0777;
    if (write)
        fileFd_ = fd;  // held until the copy has replaced the file
    folderFd_ = make_copy_folder(target_, &folder_);
    bool ok = folderFd_ >= 0;
    if (ok) {
        copy_ = folder_ + "/" + copy_file_name;
        const int out
            = ::open(copy_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        ok = out >= 0 && copy_data(fd, out);
        // A close that reports an error counts as a failed copy.
        if (out >= 0 && ::close(out) != 0)
            ok = false;
    }
    // A reader's descriptor is no longer needed once copied; a writer's stays in fileFd_.
    if (!write)
        ::close(fd);
    return ok ? 0 : -1;
}

int StatusCopy::commit()
{
    if (copy_.empty())
        return -1;
    const int fd = ::open(copy_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // The data is synced before the rename, so the new file is on disk before it takes the status
    // file's name.
    const bool ok = fchmod(fd, mode_) == 0 && fsync(fd) == 0;
    ::close(fd);
    // The copy's folder lies beside the target, so rename replaces the file in one step.
    if (!ok || rename(copy_.c_str(), target_.c_str()) != 0)
        return -1;
    return 0;
}
