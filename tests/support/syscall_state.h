// What a process or thread is blocked in, read from /proc: tests wait for a
// peer to sit in a given system call (named by SYS_* from <sys/syscall.h>)
// instead of sleeping and hoping it got there.
#pragma once

#include <chrono>
#include <string>
#include <vector>
#include <sys/types.h>

namespace lume_test {

// The threads of this process (or of process `pid`) whose name (as the
// kernel keeps it, at most 15 characters; a QThread takes its class name)
// is `name`.
std::vector<pid_t> threads_named(const std::string& name, pid_t pid = 0);

// Waits until a thread of this process named `name` is blocked in system
// call `number`; false after the limit.
bool wait_named_thread_blocked_in(const std::string& name, long number,
                                  std::chrono::milliseconds limit = std::chrono::seconds(30));

// The system call number the thread (tid == pid for a process's main
// thread) is blocked in, -1 when it is running or in user space, -2 when it
// is gone.
long blocked_syscall(pid_t pid, pid_t tid);

// Waits until the thread is blocked in `number` with that first argument
// (any first argument when first_arg < 0); false after the limit or when
// the thread is gone.
bool wait_blocked_in(pid_t pid, pid_t tid, long number, long first_arg = -1,
                     std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace lume_test
