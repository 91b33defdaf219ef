// Sends the process log into a file of the test's own and reads back what
// was written after a mark.
#pragma once

#include "status/log/tqlog.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

class TestLog {
public:
    // Call once, before anything logs.
    void open()
    {
        char templ[] = "/tmp/lume-cups-log.XXXXXX";
        if (mkdtemp(templ))
            dir_ = templ;
        path_ = dir_ + "/test.log";
        log_file = path_.c_str();
        log_init();
    }
    ~TestLog()
    {
        if (!dir_.empty()) {
            unlink(path_.c_str());
            rmdir(dir_.c_str());
        }
    }
    std::string all() const
    {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void mark() { mark_ = all().size(); }
    std::string sinceMark() const
    {
        std::string text = all();
        return mark_ <= text.size() ? text.substr(mark_) : text;
    }

private:
    std::string dir_;
    std::string path_;
    size_t mark_ = 0;
};
