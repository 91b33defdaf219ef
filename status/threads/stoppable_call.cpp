// The helper thread and its completion descriptor.
#include "status/threads/stoppable_call.h"

#include <atomic>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {
// Shared by the caller and the helper thread; the last one to let go frees
// it, and with it the descriptor.
struct Completion {
    Completion() : fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) { }
    ~Completion()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;

    // Published after the call's writes, so the caller sees them once it
    // has seen this.
    std::atomic<bool> finished {false};
    const int fd;
};
}  // namespace

bool run_until_stop(std::function<void()> call, const StopSignal* stop)
{
    if (stop && stop->requested())
        return false;
    auto done = std::make_shared<Completion>();
    if (done->fd < 0)
        return false;
    try {
        std::thread([call = std::move(call), done] {
            call();
            done->finished.store(true, std::memory_order_release);
            const uint64_t one = 1;
            ssize_t n = ::write(done->fd, &one, sizeof(one));
            (void)n;  // cannot fail on a fresh counter
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return wait_for_fd(done->fd, POLLIN, stop, -1) == StopWait::Ready
        && done->finished.load(std::memory_order_acquire);
}
