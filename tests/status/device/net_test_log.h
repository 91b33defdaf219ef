// Points the process log at a temporary file once per test program, so a
// test can read what the code under test logged since a mark.
#pragma once

#include "status/log/tqlog.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <fstream>
#include <sstream>
#include <string>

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

inline const std::string& log_path()
{
    ensure_app();
    static QTemporaryDir dir;
    static const std::string path = [] {
        std::string p = dir.path().toStdString() + "/net.log";
        static std::string keep = p;
        log_file = keep.c_str();
        log_init();
        return p;
    }();
    return path;
}

inline std::string log_text()
{
    std::ifstream in(log_path());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline size_t count(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t pos = text.find(needle); pos != std::string::npos;
         pos = text.find(needle, pos + needle.size()))
        ++n;
    return n;
}

// What was logged after the mark was taken.
class LogMark {
public:
    LogMark() : start(log_text().size()) {}
    std::string since() const { return log_text().substr(start); }

private:
    size_t start;
};

}  // namespace net_test
