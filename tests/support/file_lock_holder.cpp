// The lock-holding child: only async-signal-safe calls after fork, since
// the test program may run other threads.
#include "tests/support/file_lock_holder.h"

#include "tests/support/child_launcher.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace lume_test {

FileLockHolder::~FileLockHolder()
{
    release();
}

// Any earlier child is ended first, so one holder keeps at most one lock. The child writes one
// byte on the ready pipe ('1' when it locked the file, '0' when not) and then blocks reading the
// control pipe until the parent's end is closed.
bool FileLockHolder::hold(const std::string& path, unsigned waitSeconds)
{
    release();
    int ready[2], control[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        return false;
    if (pipe2(control, O_CLOEXEC) != 0) {
        close(ready[0]);
        close(ready[1]);
        return false;
    }
    pid_t pid = fork_tied_child();
    if (pid < 0) {
        close(ready[0]);
        close(ready[1]);
        close(control[0]);
        close(control[1]);
        return false;
    }
    if (pid == 0) {
        close(ready[0]);
        close(control[1]);
        // A failed open leaves fd negative, and the child then reports '0' below.
        int fd = child_open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (waitSeconds > 0) {
            // The alarm ends a wait that lasts too long, and the child with it.
            struct sigaction dfl = {};
            dfl.sa_handler = SIG_DFL;
            sigaction(SIGALRM, &dfl, nullptr);
            alarm(waitSeconds);
        }
        // Without a wait the lock is tried once with LOCK_NB; with one, flock blocks until the
        // lock is free or the alarm ends the child.
        char ok = fd >= 0 && flock(fd, waitSeconds > 0 ? LOCK_EX : LOCK_EX | LOCK_NB) == 0 ? '1'
                                                                                        : '0';
        // Cancels a pending alarm so that it cannot end the child after it has taken the lock.
        alarm(0);
        if (write(ready[1], &ok, 1) != 1 || ok != '1')
            _exit(1);
        char byte;
        // The loop ends on end of file, once control[1] is closed everywhere, or on an error other
        // than EINTR; the lock goes away with the child's exit.
        while (read(control[0], &byte, 1) < 0 && errno == EINTR) { }
        _exit(0);
    }
    close(ready[1]);
    close(control[0]);
    pid_ = pid;
    control_ = control[1];
    // pid_ is already stored, so on failure release() kills and reaps the child.
    if (!child_ready(ready[0])) {
        release();
        return false;
    }
    return true;
}

void FileLockHolder::release()
{
    if (control_ >= 0) {
        close(control_);
        control_ = -1;
    }
    if (pid_ > 0) {
        // Closing control alone would not end a child still blocked in flock; SIGKILL ends it in
        // either state, and wait_child then reaps it.
        kill(pid_, SIGKILL);
        wait_child(pid_);
        pid_ = -1;
    }
}

}  // namespace lume_test
