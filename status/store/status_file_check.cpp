// Checks on the status file through the descriptor that reads it, so the
// file checked is the file read, whatever is put at the name meanwhile.
#include "status/store/status_file_check.h"

#include "status/log/filelocker.h"
#include "status/log/tqlog.h"
#include "status/store/lock_wait.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
bool acceptable(const struct stat& st)
{
    return S_ISREG(st.st_mode) && st.st_nlink == 1 && (st.st_uid == geteuid() || st.st_uid == 0);
}

int refuse(const char* path)
{
    tqlog("status file refused:%s", path);
    tqlog("\n");
    return -1;
}
}  // namespace

int open_status_file(const char* path, bool create, struct stat* st)
{
    if (!path || !*path || !st)
        return -1;
    // Non-blocking, so that a FIFO put there is refused instead of waited on.
    const int flags = (create ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = open(path, flags);
        if (fd < 0 && errno == ENOENT) {
            if (!create)
                return kStatusFileAbsent;
            // The mode follows the umask, as the settings class's own file would.
            fd = open(path, flags | O_CREAT | O_EXCL, 0666);
            if (fd < 0 && errno == EEXIST)
                continue;  // created by someone else in between: check that one
        }
        if (fd < 0) {
            // A link, a socket, a file we may not open: refused when present.
            struct stat seen;
            return lstat(path, &seen) == 0 ? refuse(path) : -1;
        }
        if (fstat(fd, st) != 0 || !acceptable(*st)) {
            close(fd);
            return refuse(path);
        }
        return fd;
    }
    return -1;
}

int open_locked_status_file(const char* path, struct stat* st, LockWait& wait)
{
    for (;;) {
        const int fd = open_status_file(path, true, st);
        if (fd < 0)
            return -1;
        const int rc = flock_retry(fd, LOCK_EX | LOCK_NB);
        // Checked again once locked: the file may have been replaced meanwhile.
        if (rc == 0 && file_at_name(fd, path) && fstat(fd, st) == 0 && acceptable(*st))
            return fd;
        const bool busy = rc == 0 || errno == EWOULDBLOCK;
        close(fd);  // a replaced file, or one locked elsewhere: try the name again
        if (!busy || !wait.pause())
            return -1;
    }
}

bool status_file_holds_records(const char* path)
{
    struct stat st;
    if (lstat(path, &st) != 0)
        return errno != ENOENT;
    return !S_ISREG(st.st_mode) || st.st_size > 0;
}
