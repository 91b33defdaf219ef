// Sets up what the network device tests need once per program: an
// application object and the process log in a file of the program's own;
// and the printer record they hand a device URI in.
#pragma once

#include "status/records/records.h"
#include "tests/support/log_capture.h"

#include <QCoreApplication>

#include <cstring>

namespace net_test {

// The device's Qt code runs inside an application object, as in the monitor.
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

// A printer record with only its device URI set.
inline Printer_struct printer_for(const char* uri)
{
    Printer_struct p = {};
    strncpy(p.deviceUri, uri, sizeof(p.deviceUri) - 1);
    return p;
}

}  // namespace net_test
