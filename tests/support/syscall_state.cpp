// /proc/<pid>/task/<tid>/syscall: "<number> <arg1> ..." while blocked in a
// system call, "running" or "-1 ..." otherwise.
#include "tests/support/syscall_state.h"

#include "tests/support/read_file.h"

#include <cstdlib>
#include <dirent.h>
#include <unistd.h>
#include <string>
#include <thread>

namespace lume_test {
namespace {

// Splits the task's syscall file: number is the first field in decimal, first_arg the next field
// read as hex. Both stay -1 for a running thread or an empty read. False only when the file cannot
// be read, which callers take as the thread being gone.
bool read_state(pid_t pid, pid_t tid, long* number, long* first_arg)
{
    std::string text;
    if (!read_file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/syscall",
                   &text))
        return false;
    *number = -1;
    *first_arg = -1;
    // "running" means the thread is in user space, so -1 stays in both outputs.
    if (text.empty() || text.compare(0, 7, "running") == 0)
        return true;
    char* end = nullptr;
    *number = std::strtol(text.c_str(), &end, 10);
    // The "-1 ..." form of a thread outside a syscall parses as a negative number, so its
    // arguments are not read. The arguments carry a 0x prefix, which strtol with base 16 accepts.
    if (*number >= 0 && end && *end == ' ')
        *first_arg = std::strtol(end + 1, nullptr, 16);
    return true;
}

}  // namespace

std::vector<pid_t> threads_named(const std::string& name, pid_t pid)
{
    std::vector<pid_t> tids;
    // A pid of 0 or below means this process.
    const std::string task = "/proc/" + std::to_string(pid > 0 ? pid : getpid()) + "/task";
    DIR* dir = opendir(task.c_str());
    if (!dir)
        return tids;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::string comm;
        if (!read_file(task + "/" + entry->d_name + "/comm", &comm))
            continue;
        if (!comm.empty() && comm.back() == '\n')
            comm.pop_back();
        // The kernel keeps at most 15 characters of a thread name, so name is cut the same way
        // before comparing; a 20-character QThread class name matches on its first 15. Each task
        // entry's name is the thread id.
        if (comm == name.substr(0, 15))
            tids.push_back(static_cast<pid_t>(std::atol(entry->d_name)));
    }
    closedir(dir);
    return tids;
}

bool wait_named_thread_blocked_in(const std::string& name, long number,
                                  std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Thread ids are looked up again each round, so a thread that starts after the call is
        // found too.
        for (pid_t tid : threads_named(name))
            if (blocked_syscall(getpid(), tid) == number)
                return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

long blocked_syscall(pid_t pid, pid_t tid)
{
    long number, arg;
    // -2 marks an unreadable file, kept apart from the -1 that read_state leaves for a running
    // thread.
    if (!read_state(pid, tid, &number, &arg))
        return -2;
    return number;
}

bool wait_blocked_in(pid_t pid, pid_t tid, long number, long first_arg,
                     std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        long n, arg;
        if (!read_state(pid, tid, &n, &arg))
            return false;
        // A negative first_arg matches any argument, e.g. wait_blocked_in(pid, tid, SYS_read)
        // matches a read on any descriptor.
        if (n == number && (first_arg < 0 || arg == first_arg))
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        // A poll of kernel state: nothing to be woken by.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace lume_test
