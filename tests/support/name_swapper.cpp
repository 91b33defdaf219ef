// The swapping child: between fork and its end only system calls, since
// the test program may run other threads.
#include "tests/support/name_swapper.h"

#include "tests/support/child_launcher.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace lume_test {

NameSwapper::~NameSwapper()
{
    stop();
}

bool NameSwapper::start(const std::string& path, const std::string& fresh, uid_t uid)
{
    // Ends any earlier child, so each swapper has at most one.
    stop();
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        return false;
    // The pointers are taken before the fork, so the child needs no library call that could
    // allocate.
    const char* name = path.c_str();
    const char* spare = fresh.c_str();
    // O_EXCL with O_NOFOLLOW makes creation fail when anything, a link included, already stands at
    // the name.
    const int create = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    const pid_t pid = fork_tied_child();
    if (pid < 0) {
        close(ready[0]);
        close(ready[1]);
        return false;
    }
    if (pid == 0) {
        close(ready[0]);
        // The group is set before the user, since a process that has given up root can no longer
        // change its group. The uid also serves as the gid.
        const int fd = setgid(uid) == 0 && setuid(uid) == 0 ? child_open(name, create, 0666) : -1;
        const char ok = fd >= 0 ? '1' : '0';
        if (write(ready[1], &ok, 1) != 1 || fd < 0)
            _exit(1);
        close(fd);
        close(ready[1]);
        for (;;) {
            // This fails while the previous fresh file is still in place. rename() then moves
            // whatever is at spare over the name.
            const int next = child_open(spare, create, 0666);
            if (next >= 0)
                close(next);
            rename(spare, name);
        }
    }
    // The parent closes its write end, so the pipe reaches its end once the child's copy closes.
    close(ready[1]);
    pid_ = pid;
    if (!child_ready(ready[0])) {
        stop();
        return false;
    }
    return true;
}

void NameSwapper::stop()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        wait_child(pid_);
        pid_ = -1;
    }
}

}  // namespace lume_test
