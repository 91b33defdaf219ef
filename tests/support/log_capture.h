// Test helper: opens the process-wide log at a path in a private temporary
// folder, so test programs neither litter /tmp nor share a file, and reads
// back what was logged since a mark.
#pragma once

#include "status/log/tqlog.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"

#include <string>

namespace lume_test {

class LogCapture {
public:
    // Opens the process-wide log once per program.
    static LogCapture& instance()
    {
        static LogCapture capture;
        return capture;
    }

    const std::string& path() const { return path_; }

    std::string contents() const { return read_file(path_); }

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

private:
    LogCapture() : path_(dir_.file("test.log"))
    {
        log_file = path_.c_str();
        log_init();
    }

    TempDir dir_ {"lume_log_"};
    std::string path_;
};

// What was logged after the mark was taken; opens the log if it is not yet.
class LogMark {
public:
    LogMark() : start_(LogCapture::instance().contents().size()) { }
    std::string since() const
    {
        const std::string text = LogCapture::instance().contents();
        return start_ <= text.size() ? text.substr(start_) : text;
    }

private:
    size_t start_;
};

// How often needle stands in text, without overlaps.
inline size_t count(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t pos = text.find(needle); pos != std::string::npos;
         pos = text.find(needle, pos + needle.size()))
        ++n;
    return n;
}

}  // namespace lume_test
