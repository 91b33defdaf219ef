// The process-wide log: one file in /tmp written by every thread through
// the printf-style tqlog, under one mutex, flushed at every call.
#pragma once

#include <cstdio>

extern const char* log_file;  // "/dev/stderr" until a path is chosen
extern char tmp_filename[1024];
extern const char* log_app_name;

class TqLog {
public:
    TqLog();
    ~TqLog();
    void init();
    int log(const char* format, void* args);  // args: a va_list*

    TqLog(const TqLog&) = delete;
    TqLog& operator=(const TqLog&) = delete;

private:
    FILE* file;
};

void log_init();
int tqlog(const char* format, ...) __attribute__((format(printf, 1, 2)));
