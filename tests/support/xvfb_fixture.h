// A private X display with a system tray for window and tray tests: Xvfb
// on a display number it picks itself, and trayer as the tray host (the
// XEmbed system-tray selection owner). Both are started from the test and
// stopped by their process ids; they also get SIGTERM when the thread that
// started them ends.
#pragma once

#include <string>
#include <sys/types.h>

namespace lume_test {

class XvfbFixture {
public:
    XvfbFixture() = default;
    ~XvfbFixture();  // stop()

    XvfbFixture(const XvfbFixture&) = delete;
    XvfbFixture& operator=(const XvfbFixture&) = delete;

    // Starts Xvfb and, with `tray`, trayer on it, and returns once trayer
    // owns the system-tray selection; false with the reason in lastError()
    // when either does not come up.
    bool start(bool tray = true);
    void stop();

    // ":N", for DISPLAY.
    const std::string& display() const { return display_; }
    const std::string& lastError() const { return error_; }

private:
    pid_t xvfb_ = -1;
    pid_t trayer_ = -1;
    std::string display_;
    std::string error_;
};

}  // namespace lume_test
