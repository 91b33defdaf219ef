// A loopback TCP peer for the device's TCP path: it accepts one connection
// and plays a script of steps (wait for bytes, send bytes, pause, close),
// recording everything it receives. After the script it keeps reading
// silently until the other side closes or the peer is stopped.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TcpPeer {
public:
    struct Step {
        enum Kind { Receive, Send, Pause, Close } kind;
        size_t count = 0;       // Receive: bytes to wait for (total so far)
        std::string bytes;      // Send
        int milliseconds = 0;   // Pause
    };
    static Step receive(size_t totalBytes) { return {Step::Receive, totalBytes, {}, 0}; }
    static Step send(std::string bytes) { return {Step::Send, 0, std::move(bytes), 0}; }
    static Step pause(int ms) { return {Step::Pause, 0, {}, ms}; }
    static Step close() { return {Step::Close, 0, {}, 0}; }

    TcpPeer() = default;
    ~TcpPeer();

    // Listens on host:port (numeric IPv4) and serves one connection with
    // the script. False with the reason when it cannot listen.
    bool start(const std::string& host, int port, std::vector<Step> script, std::string* why);
    void stop();

    std::string received() const;
    // Waits until at least count bytes have arrived or the time is up.
    bool waitForReceived(size_t count, std::chrono::milliseconds limit) const;
    bool accepted() const { return acceptedFlag.load(); }

    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

private:
    void serve();
    // Reads what is there, waiting at most ms; false when the connection
    // ended or the peer is being stopped.
    bool pump(int conn, int ms);

    int listenFd = -1;
    int wakeFd = -1;
    std::vector<Step> script;
    std::thread thread;
    mutable std::mutex mutex;
    std::string data;
    std::atomic<bool> acceptedFlag{false};
};
