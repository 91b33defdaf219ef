// The tied fork and its waits.
#include "tests/support/child_launcher.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/syscall.h>
#include <ctime>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lume_test {

pid_t fork_tied_child(int death_signal)
{
    // The parent's pid is taken before the fork so the child can compare it with getppid()
    // afterwards; a child whose parent already ended has been reparented and sees another pid.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    // Both the parent (child pid) and a failed fork (-1) return here; only the child goes on to
    // set its death signal.
    if (pid != 0)
        return pid;
    // The parent may have died before the request took effect.
    if (prctl(PR_SET_PDEATHSIG, death_signal) != 0 || getppid() != parent)
        _exit(126);
    return 0;
}

int child_open(const char* path, int flags, mode_t mode)
{
    // openat with AT_FDCWD resolves a relative path against the current directory as open(2) does;
    // the result is the descriptor, or -1 with errno set.
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

int wait_child(pid_t pid)
{
    int status = 0;
    pid_t r;
    // Only a wait interrupted by a signal is retried; any other failure, such as ECHILD for a pid
    // already reaped, gives -1.
    while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) { }
    return r == pid ? status : -1;
}

int wait_child_within(pid_t pid, int timeout_ms)
{
    timespec start;
    // CLOCK_MONOTONIC keeps the deadline apart from changes to the wall clock.
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return status;
        if (r < 0 && errno != EINTR)
            return -1;
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Example: start 5.900 s, now 6.100 s gives 1000 + (100000000 - 900000000) / 1000000 = 200
        // ms; the seconds term balances a negative nanosecond difference.
        const long long elapsed
            = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsed >= timeout_ms) {
            kill(pid, SIGKILL);
            // Reaping after SIGKILL leaves no zombie behind.
            wait_child(pid);
            return -1;
        }
        // The child is checked every 10 ms, so the function may return up to about 10 ms past
        // timeout_ms.
        usleep(10000);
    }
}

bool child_ready(int fd)
{
    // Starting at '0' makes end-of-file or a read error count as not ready.
    char ok = '0';
    ssize_t n;
    do {
        n = read(fd, &ok, 1);
    } while (n < 0 && errno == EINTR);
    close(fd);
    return n == 1 && ok == '1';
}

std::vector<char*> c_strings(std::vector<std::string>& strings)
{
    std::vector<char*> out;
    // The pointers point into each string's own buffer, so they are valid only while `strings`
    // lives unchanged.
    for (std::string& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

std::vector<std::string> environment_with(const std::vector<std::string>& changes)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    for (const std::string& change : changes) {
        // A set and a removal yield the same prefix: "LANG=C" and "LANG" both give "LANG=", and
        // every matching entry, duplicates included, is erased.
        const std::string prefix = change.substr(0, change.find('=')) + "=";
        for (auto it = env.begin(); it != env.end();) {
            if (it->compare(0, prefix.size(), prefix) == 0)
                it = env.erase(it);
            else
                ++it;
        }
        if (change.find('=') != std::string::npos)
            env.push_back(change);
    }
    return env;
}

std::string program_path(const std::string& program)
{
    if (program.empty())
        return std::string();
    if (program.find('/') != std::string::npos)
        return program;
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        const size_t end = dirs.find(':', start);
        // With end at npos substr takes the rest; "/a::/b" yields "/a", "", "/b", and the empty
        // element means the current directory.
        std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
        if (dir.empty())
            dir = ".";
        const std::string candidate = dir + "/" + program;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)
            && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            return std::string();
        start = end + 1;
    }
}

}  // namespace lume_test
