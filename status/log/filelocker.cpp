// flock-based lock files. The files live at fixed names in shared folders
// (/tmp, /var/run/lock), so they are opened without following links, must
// be regular files, and get their mode through the descriptor. A lock file
// that another user created is opened read-only: flock needs no write
// access, and a sticky /tmp refuses creating opens of others' files.
#include "status/log/filelocker.h"

#include "status/log/tqlog.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
int open_lock_fd(const char* path, bool* read_only)
{
    const int common = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    *read_only = false;
    int fd = ::open(path, O_RDWR | O_APPEND | O_CREAT | common, 0666);
    if (fd < 0 && (errno == EACCES || errno == EPERM)) {
        fd = ::open(path, O_RDONLY | common);
        *read_only = true;
    }
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    fchmod(fd, 0666);  // fails harmlessly on another user's file
    return fd;
}
}  // namespace

int flock_retry(int fd, int op)
{
    int rc;
    do {
        rc = flock(fd, op);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

FileLocker::FileLocker() : fp(nullptr)
{
    path[0] = '\0';
}

FileLocker::~FileLocker()
{
    unlock();
}

static int take(FILE** fp, char* field, size_t field_size, const char* path, bool wait,
                int open_failure)
{
    if (*fp)
        return -1;  // one lock per object: unlock first
    if (!path || strlen(path) >= field_size)
        return open_failure;
    bool read_only = false;
    int fd = open_lock_fd(path, &read_only);
    memcpy(field, path, strlen(path) + 1);
    if (fd < 0)
        return open_failure;
    FILE* f = fdopen(fd, read_only ? "rb" : "ab+");
    if (!f) {
        ::close(fd);
        return open_failure;
    }
    if (flock_retry(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
        fclose(f);
        return -1;
    }
    *fp = f;
    return 0;
}

int FileLocker::lock(const char* p)
{
    return take(&fp, path, sizeof(path), p, true, -1);
}

int FileLocker::trylock(const char* p)
{
    return take(&fp, path, sizeof(path), p, false, -2);
}

bool file_at_name(int fd, const char* path)
{
    struct stat held, named;
    return fstat(fd, &held) == 0 && held.st_nlink > 0 && lstat(path, &named) == 0
        && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool FileLocker::holdsNamedFile() const
{
    return fp && file_at_name(fileno(fp), path);
}

int FileLocker::unlock()
{
    if (!fp)
        return 0;
    int rc = flock_retry(fileno(fp), LOCK_UN);
    fclose(fp);
    fp = nullptr;
    if (rc != 0) {
        tqlog("unlock fail,remove it!");
        tqlog("\n");
        unlink(path);
    }
    return 0;
}
