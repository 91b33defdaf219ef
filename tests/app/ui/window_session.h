// What a window-side test program holds once its application exists: the
// installed translation, the log capture and the interface whose results
// drive the window; built in that order, taken down in the reverse one.
#pragma once

#include "tests/app/ui/ui_test_app.h"
#include "tests/app/ui/window_harness.h"
#include "tests/support/log_capture.h"

#include <QString>

#include <memory>
#include <string>

namespace lume_test {

class WindowSession {
public:
    WindowSession()
    {
        LogCapture::instance();
        iface = std::make_unique<Interface>();
    }
    ~WindowSession() { iface.reset(); }

    WindowSession(const WindowSession&) = delete;
    WindowSession& operator=(const WindowSession&) = delete;

    InstalledTranslator translator;
    std::unique_ptr<Interface> iface;
};

inline std::string s(const QString& q)
{
    return q.toStdString();
}

}  // namespace lume_test
