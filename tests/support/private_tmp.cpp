// The private /tmp of a test program: a mount namespace and a tmpfs.
#include "tests/support/private_tmp.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>

namespace lume_test {

namespace {
int thread_count()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    return -1;
}

class PrivateTmpEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::string error;
        if (!enterPrivateTmp(&error)) {
            fprintf(stderr, "private /tmp: %s\n", error.c_str());
            std::exit(2);
        }
    }
};
}  // namespace

bool enterPrivateTmp(std::string* error)
{
    const int threads = thread_count();
    if (threads != 1) {
        *error = "the process has " + std::to_string(threads) + " threads";
        return false;
    }
    if (unshare(CLONE_NEWNS) != 0) {
        *error = std::string("unshare: ") + strerror(errno);
        return false;
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        *error = std::string("mount private: ") + strerror(errno);
        return false;
    }
    if (mount("lume-tmp", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777,size=256m") != 0) {
        *error = std::string("mount tmpfs: ") + strerror(errno);
        return false;
    }
    return true;
}

bool registerPrivateTmp()
{
    ::testing::AddGlobalTestEnvironment(new PrivateTmpEnvironment);
    return true;
}

}  // namespace lume_test
