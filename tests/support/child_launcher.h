// Child processes that end with the test program: fork_tied_child() forks
// and, in the child, asks the kernel for a signal when the parent dies
// (PR_SET_PDEATHSIG) before anything else runs, so a test program that
// crashes or is killed by ctest's time-out leaves no child behind.
//
// The signal comes when the thread that forked ends, so fork from the
// thread that lives as long as the child should (the main thread, as a
// rule). Between fork and exec a child of a threaded program may only make
// system calls.
#pragma once

#include <csignal>
#include <string>
#include <sys/types.h>
#include <vector>

namespace lume_test {

// fork() with the death signal set in the child; a child whose parent
// already ended exits at once. Returns as fork() does.
pid_t fork_tied_child(int death_signal = SIGKILL);

// open(2) for a child between fork and exec: the system call itself, so no
// preloaded wrapper runs there (umockdev's takes a lock that another thread
// of the parent may have held at the fork, and the child would wait for it
// for ever).
int child_open(const char* path, int flags, mode_t mode = 0);

// Waits for the child; its raw wait status, -1 when it cannot be reaped.
int wait_child(pid_t pid);

// Waits at most timeout_ms for the child; its raw wait status, or -1 when
// it cannot be reaped or has not ended by then (it is then killed and
// reaped, so a hung child never outlives the check).
int wait_child_within(pid_t pid, int timeout_ms);

// For a child that reports its set-up with one byte on a pipe, '1' when it
// is ready: reads that byte from the pipe's reading end `fd` and closes
// it. True when the child said it is ready.
bool child_ready(int fd);

// NULL-terminated argv/envp pointers into strings that outlive them.
std::vector<char*> c_strings(std::vector<std::string>& strings);

// This process's environment with `changes` applied in order, for execve:
// "NAME=value" sets NAME, a bare "NAME" removes it. Made before the fork.
std::vector<std::string> environment_with(const std::vector<std::string>& changes);

// The file execvp would run for `program`: searched along PATH unless the
// name holds a slash; empty when there is none. Found before the fork, so
// the child only calls execve.
std::string program_path(const std::string& program);

}  // namespace lume_test
