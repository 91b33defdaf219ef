// The scripted TCP peer: one poll loop over the connection and a wake
// descriptor, so stop() ends every wait at once.
#include "tests/support/tcp_peer_fixture.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

TcpPeer::~TcpPeer()
{
    stop();
}

bool TcpPeer::start(const std::string& host, int port, std::vector<Step> steps, std::string* why)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    if (listenFd >= 0)
        setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (listenFd < 0 || bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
        listen(listenFd, 4) != 0) {
        if (why)
            *why = "cannot listen on " + host + ":" + std::to_string(port) + ": " + strerror(errno);
        if (listenFd >= 0)
            ::close(listenFd);
        listenFd = -1;
        return false;
    }
    wakeFd = eventfd(0, EFD_CLOEXEC);
    script = std::move(steps);
    thread = std::thread([this] { serve(); });
    return true;
}

void TcpPeer::stop()
{
    if (thread.joinable()) {
        uint64_t one = 1;
        if (::write(wakeFd, &one, sizeof(one)) < 0) {
        }
        thread.join();
    }
    if (listenFd >= 0)
        ::close(listenFd);
    if (wakeFd >= 0)
        ::close(wakeFd);
    listenFd = wakeFd = -1;
}

std::string TcpPeer::received() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return data;
}

bool TcpPeer::waitForReceived(size_t count, std::chrono::milliseconds limit) const
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (received().size() < count) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool TcpPeer::pump(int conn, int ms)
{
    pollfd fds[2] = {{conn, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    int r = poll(fds, 2, ms);
    if (r < 0)
        return errno == EINTR;
    if (fds[1].revents)
        return false;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buf[4096];
        ssize_t n = recv(conn, buf, sizeof(buf), 0);
        if (n <= 0)
            return false;
        std::lock_guard<std::mutex> guard(mutex);
        data.append(buf, size_t(n));
    }
    return true;
}

void TcpPeer::serve()
{
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    while (poll(fds, 2, -1) < 0 && errno == EINTR) {
    }
    if (fds[1].revents || !(fds[0].revents & POLLIN))
        return;
    int conn = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0)
        return;
    acceptedFlag = true;

    bool open = true;
    for (const Step& step : script) {
        if (!open)
            break;
        switch (step.kind) {
        case Step::Receive:
            while (open && received().size() < step.count)
                open = pump(conn, -1);
            break;
        case Step::Send:
            if (::send(conn, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL) < 0)
                open = false;
            break;
        case Step::Pause: {
            auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(step.milliseconds);
            while (open) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    end - std::chrono::steady_clock::now());
                if (left.count() <= 0)
                    break;
                open = pump(conn, int(left.count()));
            }
            break;
        }
        case Step::Close:
            ::close(conn);
            conn = -1;
            open = false;
            break;
        }
    }
    while (open)
        open = pump(conn, -1);
    if (conn >= 0)
        ::close(conn);
}
