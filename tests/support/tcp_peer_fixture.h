// A loopback TCP peer for the device's TCP path: it accepts one connection
// and plays a script of steps (wait for bytes, send bytes, pause, close),
// recording everything it receives. After the script it keeps reading
// silently until the other side closes or the peer is stopped.
#pragma once

#include "tests/support/loopback_server.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

class TcpPeer : public lume_test::LoopbackServer {
public:
    struct Step {
        enum Kind { Receive, Send, Pause, Close } kind;
        size_t count = 0;      // Receive: bytes to wait for (total so far)
        std::string bytes;     // Send
        int milliseconds = 0;  // Pause
    };
    static Step receive(size_t totalBytes) { return {Step::Receive, totalBytes, {}, 0}; }
    static Step send(std::string bytes) { return {Step::Send, 0, std::move(bytes), 0}; }
    static Step pause(int ms) { return {Step::Pause, 0, {}, ms}; }
    static Step close() { return {Step::Close, 0, {}, 0}; }
    // The bytes one at a time, each followed by a pause of everyMs.
    static std::vector<Step> trickle(const std::string& bytes, int everyMs)
    {
        std::vector<Step> steps;
        for (char c : bytes) {
            steps.push_back(send(std::string(1, c)));
            steps.push_back(pause(everyMs));
        }
        return steps;
    }

    TcpPeer() = default;
    ~TcpPeer() override;

    // Listens on host:port (numeric IPv4 or IPv6) and serves one
    // connection with the script. False with the reason when it cannot
    // listen or host is not a numeric address.
    bool start(const std::string& host, int port, std::vector<Step> script, std::string* why);

    std::string received() const;
    // Waits until at least count bytes have arrived or the time is up.
    bool waitForReceived(size_t count, std::chrono::milliseconds limit) const;
    bool accepted() const { return acceptedFlag.load(); }

private:
    void serve() override;
    // Reads what is there, waiting at most ms; false when the connection
    // ended or the peer is being stopped.
    bool pump(int conn, int ms);

    std::vector<Step> script;
    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::string data;
    std::atomic<bool> acceptedFlag {false};
};
