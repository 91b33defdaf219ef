// Sets up what the network device tests need once per program: an
// application object and the process log in a file of the program's own.
#pragma once

#include "tests/support/log_capture.h"

#include <QCoreApplication>

namespace net_test {

// Qt's host look-up wants an application object, as in the monitor.
inline void ensure_app()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "net_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

inline void ensure_app_and_log()
{
    ensure_app();
    lume_test::LogCapture::instance();
}

}  // namespace net_test
