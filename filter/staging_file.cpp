// The staging file: an unlinked temporary file grown to the largest page.
#include "filter/staging_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <cups/cups.h>

#include "filter/descriptor.h"

// Closing the descriptor releases the file's storage too, since its name was removed when it was
// created.
staging_file::~staging_file()
{
    if (fd >= 0)
        close(fd);
}

staging_result prepare_staging(staging_file& sf, uint64_t size)
{
    if (sf.fd < 0) {
        char name[1024];
        const int fd = cupsTempFd(name, sizeof name);
        if (fd < 0)
            return staging_result::not_created;
        // With the name gone, the data lives only as long as the descriptor stays open.
        unlink(name);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        sf.fd = keep_above_stdio(fd);
        if (sf.fd < 0)
            return staging_result::not_created;
    }
    if (size == 0)
        return staging_result::empty;  // nothing to stage or print
    // off_t is signed, so a larger size cannot reach ftruncate; errno is set by hand because no
    // call failed.
    if (size > uint64_t(INT64_MAX)) {
        errno = EFBIG;
        return staging_result::no_room;
    }
    // The file only grows, and size keeps the largest size so far, so a page no larger than an
    // earlier one skips the ftruncate.
    if (size > sf.size) {
        if (ftruncate(sf.fd, off_t(size)) != 0)
            return staging_result::no_room;
        sf.size = size;
    }
    return staging_result::ok;
}

void stage_lines(int fd, const uint8_t* p, size_t n, uint64_t at)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t w = pwrite(fd, p + done, n - done, off_t(at + done));
        if (w < 0 && errno == EINTR)
            continue;
        // A zero return would repeat forever, so it ends the write like an error.
        if (w <= 0)
            return;
        done += size_t(w);
    }
}
