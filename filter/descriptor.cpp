// Moving a freshly opened descriptor above the standard ones.
#include "filter/descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

int keep_above_stdio(int fd)
{
    if (fd < 0 || fd > 2)
        return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int err = errno;
    close(fd);
    if (moved < 0)
        errno = err;
    return moved;
}
