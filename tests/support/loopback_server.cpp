// Binding, the serving thread and its wake-up.
#include "tests/support/loopback_server.h"

#include "tests/support/socket_address.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lume_test {

LoopbackServer::~LoopbackServer()
{
    // stop() is idempotent, so after a deriving class has already stopped, this call finds nothing
    // open and returns at once.
    stop();
}

bool LoopbackServer::open(int type, const std::string& host, int port, std::string* why)
{
    const std::string where = host + ":" + std::to_string(port);
    // Cleared first so that addressInUse() describes only this attempt.
    address_in_use_ = false;
    SocketAddress address;
    if (!socket_address(host, port, &address)) {
        // A fixture given a host name is wrong, not short of a resource.
        ADD_FAILURE() << "not a numeric address: " << host;
        if (why)
            *why = "not a numeric address: " + host;
        return false;
    }
    fd_ = ::socket(address.family(), type | SOCK_CLOEXEC, 0);
    int one = 1;
    // SO_REUSEADDR only for a listening TCP socket, so a port left in TIME_WAIT can be bound
    // again; a UDP socket does without it, so a taken port fails with EADDRINUSE.
    if (fd_ >= 0 && type == SOCK_STREAM)
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (fd_ < 0 || ::bind(fd_, address.get(), address.length) != 0
        || (type == SOCK_STREAM && ::listen(fd_, 4) != 0)) {
        // errno still comes from whichever of socket, bind or listen failed, because it is read
        // before close() runs.
        address_in_use_ = errno == EADDRINUSE;
        if (why)
            *why = "cannot bind " + where + ": " + strerror(errno);
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        return false;
    }
    // The wake descriptor is made only after a successful bind, so a failed bind leaves nothing to
    // close.
    wake_fd_ = eventfd(0, EFD_CLOEXEC);
    if (wake_fd_ < 0) {
        if (why)
            *why = std::string("eventfd: ") + strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    // Starts last, once both descriptors exist, since serve() and wait_readable() use them.
    thread_ = std::thread([this] { serve(); });
    return true;
}

void LoopbackServer::stop()
{
    if (thread_.joinable()) {
        uint64_t one = 1;
        // The write result is ignored. Nothing ever reads the counter, so it stays readable and
        // every later wait_readable() returns Stopped as well.
        if (::write(wake_fd_, &one, sizeof(one)) < 0) { }
        // The thread is joined before the descriptors are closed, so it never polls a closed
        // descriptor or one whose number has been reused.
        thread_.join();
    }
    if (fd_ >= 0)
        ::close(fd_);
    if (wake_fd_ >= 0)
        ::close(wake_fd_);
    fd_ = wake_fd_ = -1;
}

LoopbackServer::Wait LoopbackServer::wait_readable(int fd, int ms) const
{
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        const int r = poll(fds, 2, ms);
        if (r < 0 && errno == EINTR)
            continue;
        // A wake or a poll error counts as stopped even when fd also has data, so stop() always
        // wins.
        if (r < 0 || fds[1].revents)
            return Wait::Stopped;
        if (r == 0)
            return Wait::TimedOut;
        return Wait::Ready;
    }
}

}  // namespace lume_test
