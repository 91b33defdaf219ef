// Checks on the status file before the settings class opens it by name.
// In a sticky folder nobody else can swap a file of ours for a link once
// it is checked, so the checked file is the one that is read or replaced.
#include "status/store/status_file_check.h"

#include "status/log/tqlog.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool acceptable(const struct stat& st)
{
    return S_ISREG(st.st_mode) && st.st_nlink == 1 && (st.st_uid == geteuid() || st.st_uid == 0);
}
}  // namespace

int check_status_file(const char* path, bool create)
{
    if (!path || !*path)
        return -1;
    struct stat st;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (lstat(path, &st) == 0) {
            if (acceptable(st))
                return 0;
            tqlog("status file refused:%s", path);
            tqlog("\n");
            return -1;
        }
        if (errno != ENOENT)
            return -1;
        if (!create)
            return 1;
        // The mode follows the umask, as the settings class's own file would.
        int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            bool ok = fstat(fd, &st) == 0 && acceptable(st);
            close(fd);
            return ok ? 0 : -1;
        }
        if (errno != EEXIST)
            return -1;
        // Created by someone else in between: check what is there now.
    }
    return -1;
}
