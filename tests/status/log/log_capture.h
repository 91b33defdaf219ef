// Test helper: opens the process-wide log at a path in a private temporary
// folder, so test programs neither litter /tmp nor share a file, and reads
// back what was logged since a mark.
#pragma once

#include "status/log/tqlog.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

class LogCapture {
public:
    // Opens the process-wide log once per program.
    static LogCapture& instance()
    {
        static LogCapture capture;
        return capture;
    }

    const std::string& path() const { return path_; }

    std::string contents() const
    {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    size_t mark() const { return contents().size(); }
    std::string since(size_t mark) const { return contents().substr(mark); }

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

private:
    LogCapture()
    {
        char dir[] = "/tmp/lume_log_XXXXXX";
        if (mkdtemp(dir))
            dir_ = dir;
        path_ = dir_ + "/test.log";
        log_file = path_.c_str();
        log_init();
    }
    ~LogCapture()
    {
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }

    std::string dir_;
    std::string path_;
};
