// The process-wide log. The file sits at a fixed, guessable name in /tmp,
// so it is opened without following links and only used when it is a
// regular file; its mode is set through the descriptor.
#include "status/log/tqlog.h"

#include "status/records/start_values.h"

#include <cerrno>
#include <cstdarg>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

const char* log_file = "/dev/stderr";
char tmp_filename[1024];
const char* log_app_name = start_values::log_app_name;

namespace {
std::mutex log_mutex;
TqLog the_log;

// Opens a regular file for writing, emptied, mode 0666; -1 otherwise.
int open_log_fd(const char* path)
{
    int fd = ::open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ftruncate(fd, 0) != 0) {
        ::close(fd);
        return -1;
    }
    fchmod(fd, 0666);
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}
}  // namespace

TqLog::TqLog() : file(nullptr) { }

TqLog::~TqLog()
{
    std::lock_guard<std::mutex> guard(log_mutex);
    if (file) {
        fclose(file);
        file = nullptr;
    }
}

void TqLog::init()
{
    std::lock_guard<std::mutex> guard(log_mutex);
    if (file) {
        // A second init starts a fresh file rather than leaking the first.
        fclose(file);
        file = nullptr;
    }
    if (std::string_view(log_file) == "/dev/stderr") {
        time_t now = time(nullptr);
        struct tm t;
        gmtime_r(&now, &t);
        snprintf(tmp_filename, sizeof(tmp_filename), "/tmp/%s_%04d%02d%02d%02d%02d%02d.log",
                 log_app_name, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                 t.tm_sec);
        log_file = tmp_filename;
    }
    int fd = open_log_fd(log_file);
    if (fd < 0)
        return;
    file = fdopen(fd, "w+");
    if (!file)
        ::close(fd);
}

int TqLog::log(const char* format, void* args)
{
    std::lock_guard<std::mutex> guard(log_mutex);
    if (!file)
        return -1;
    va_list ap;
    va_copy(ap, *static_cast<va_list*>(args));
    int n = vfprintf(file, format, ap);
    va_end(ap);
    fflush(file);
    return n;
}

void log_init()
{
    the_log.init();
}

int tqlog(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    int n = the_log.log(format, &ap);
    va_end(ap);
    return n;
}
