// Base of the hand-written loopback peers (the UDP SNMP agent, the TCP
// peer): binds a numeric address, serves on a thread of its own, and ends
// every wait of that thread at once through a wake descriptor on stop().
//
// A deriving class implements serve() and calls stop() in its own
// destructor, so the thread ends before the members it uses go.
#pragma once

#include <string>
#include <thread>

namespace lume_test {

class LoopbackServer {
public:
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Ends the serving thread, joins it, closes the sockets. Idempotent.
    void stop();

    // True when the last start failed because its address was in use, so
    // that another port may do.
    bool addressInUse() const { return address_in_use_; }

protected:
    LoopbackServer() = default;
    virtual ~LoopbackServer();

    // Binds host:port (numeric IPv4, or IPv6 without brackets) for type
    // SOCK_DGRAM or SOCK_STREAM (listening), then starts serve() on the
    // thread. False with the reason when it cannot bind; a host that is
    // not a numeric address also fails the running test.
    bool open(int type, const std::string& host, int port, std::string* why);

    // The serving thread's body.
    virtual void serve() = 0;

    enum class Wait { Ready, TimedOut, Stopped };
    // Waits until fd is readable (or hung up), at most ms (-1: no limit),
    // or until stop().
    Wait wait_readable(int fd, int ms) const;

    int socket_fd() const { return fd_; }

private:
    int fd_ = -1;
    int wake_fd_ = -1;
    bool address_in_use_ = false;
    std::thread thread_;
};

}  // namespace lume_test
