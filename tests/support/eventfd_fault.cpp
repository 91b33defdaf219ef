// The eventfd() that fails on request; otherwise the plain system call.
#include "tests/support/eventfd_fault.h"

#include <cerrno>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
thread_local int failing = 0;
}

extern "C" int eventfd(unsigned int initval, int flags)
{
    if (failing > 0) {
        errno = EMFILE;
        return -1;
    }
    return static_cast<int>(syscall(SYS_eventfd2, initval, flags));
}

namespace lume_test {

EventfdFailure::EventfdFailure()
{
    ++failing;
}

EventfdFailure::~EventfdFailure()
{
    --failing;
}

}  // namespace lume_test
