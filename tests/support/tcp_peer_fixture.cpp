// The scripted TCP peer: every wait goes through the base's poll with its
// wake descriptor, so stop() ends it at once.
#include "tests/support/tcp_peer_fixture.h"

#include <sys/socket.h>
#include <unistd.h>

TcpPeer::~TcpPeer()
{
    // Stopping in the derived destructor ends serve() while script, mutex and data, which it uses,
    // still exist.
    stop();
}

bool TcpPeer::start(const std::string& host, int port, std::vector<Step> steps, std::string* why)
{
    // The script is stored before open(), so serve() finds it in place.
    script = std::move(steps);
    return open(SOCK_STREAM, host, port, why);
}

std::string TcpPeer::received() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return data;
}

bool TcpPeer::waitForReceived(size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate runs under the mutex, so bytes that arrived before the wait began count as
    // well; wake-ups come from pump's notify_all.
    return arrived.wait_for(lock, limit, [&] { return data.size() >= count; });
}

bool TcpPeer::pump(int conn, int ms)
{
    const Wait w = wait_readable(conn, ms);
    if (w == Wait::Stopped)
        return false;
    // A timeout, neither Stopped nor Ready, returns true with nothing read, so a Pause loop just
    // checks its clock again.
    if (w == Wait::Ready) {
        char buf[4096];
        ssize_t n = recv(conn, buf, sizeof(buf), 0);
        // 0 is an orderly close by the other side and a negative value an error; both end the
        // connection.
        if (n <= 0)
            return false;
        {
            std::lock_guard<std::mutex> guard(mutex);
            data.append(buf, size_t(n));
        }
        // Notified after the lock is released, waking any waitForReceived.
        arrived.notify_all();
    }
    return true;
}

void TcpPeer::serve()
{
    // Only one connection is accepted; a stop or error before it returns without one.
    if (wait_readable(socket_fd(), -1) != Wait::Ready)
        return;
    int conn = accept4(socket_fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0)
        return;
    // Set once the connection is accepted, before any step runs.
    acceptedFlag = true;

    bool open = true;
    for (const Step& step : script) {
        if (!open)
            break;
        switch (step.kind) {
        case Step::Receive:
            // count is a running total: receive(4) then receive(10) waits for 6 more bytes at the
            // second step.
            while (open && received().size() < step.count)
                open = pump(conn, -1);
            break;
        case Step::Send:
            if (::send(conn, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL) < 0)
                open = false;
            break;
        case Step::Pause: {
            auto end
                = std::chrono::steady_clock::now() + std::chrono::milliseconds(step.milliseconds);
            while (open) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    end - std::chrono::steady_clock::now());
                if (left.count() <= 0)
                    break;
                // Each pump waits at most the time left, e.g. 30 ms of a 50 ms pause after 20 ms
                // have passed; bytes that arrive meanwhile are still recorded.
                open = pump(conn, int(left.count()));
            }
            break;
        }
        case Step::Close:
            ::close(conn);
            // -1 keeps the final close from closing the descriptor twice.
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
