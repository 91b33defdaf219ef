// The inotify watch behind OpenWatch.
#include "tests/support/open_watch.h"

#include "tests/support/wait_until.h"

#include <cerrno>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace lume_test {

OpenWatch::OpenWatch(const std::string& path)
{
    // Non-blocking, so the read in waitForOpen() returns at once when no event is queued.
    fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // A watch that cannot be added leaves fd_ at -1, so ok() is false.
    if (fd_ >= 0 && inotify_add_watch(fd_, path.c_str(), IN_OPEN) < 0) {
        close(fd_);
        fd_ = -1;
    }
}

OpenWatch::~OpenWatch()
{
    if (fd_ >= 0)
        close(fd_);
}

bool OpenWatch::waitForOpen(std::chrono::milliseconds limit)
{
    if (fd_ < 0)
        return false;
    const Clock::time_point end = Clock::now() + limit;
    for (;;) {
        alignas(inotify_event) char buffer[4096];
        // Events already queued are read before any poll, so an open that happened before the wait
        // still counts. The whole buffer is consumed, so the next wait needs a new open.
        const ssize_t n = read(fd_, buffer, sizeof(buffer));
        for (ssize_t at = 0; n > 0 && at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->mask & IN_OPEN)
                return true;
            // Each event is its header followed by len bytes of name.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
        const long long left
            = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p = {fd_, POLLIN, 0};
        // Polls for the time left at most; EINTR just loops again.
        if (poll(&p, 1, int(left)) < 0 && errno != EINTR)
            return false;
    }
}

}  // namespace lume_test
