// Tells when anybody opens a file: an inotify watch on it, so a test can
// wait until a thread has tried a lock file instead of sleeping and
// hoping it got there.
#pragma once

#include <chrono>
#include <string>

namespace lume_test {

class OpenWatch {
public:
    // Watches the file now at `path`; ok() is false when it cannot.
    explicit OpenWatch(const std::string& path);
    ~OpenWatch();

    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool ok() const { return fd_ >= 0; }
    // Waits until the file has been opened since the watch began (or the
    // last wait); false after the limit.
    bool waitForOpen(std::chrono::milliseconds limit);

private:
    int fd_ = -1;
};

}  // namespace lume_test
