// The private /tmp of a test program: a mount namespace and a tmpfs.
#include "tests/support/private_tmp.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The folder right under /tmp that holds the running program ("" when the
// program is not under /tmp). A clone built in /tmp keeps its source and
// build tree there, which the fixtures still read.
std::string own_tree_under_tmp()
{
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n <= 0)
        return "";
    exe[n] = '\0';
    const std::string path(exe);
    if (path.rfind("/tmp/", 0) != 0)
        return "";
    const size_t end = path.find('/', 5);
    return end == std::string::npos ? "" : path.substr(5, end - 5);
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
    const std::string own = own_tree_under_tmp();
    const int oldTmp = open("/tmp", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (mount("lume-tmp", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777,size=256m") != 0) {
        *error = std::string("mount tmpfs: ") + strerror(errno);
        if (oldTmp >= 0)
            close(oldTmp);
        return false;
    }
    bool ok = true;
    if (!own.empty() && oldTmp >= 0) {
        // The program's own tree stays where it was, through the old /tmp.
        const std::string target = "/tmp/" + own;
        const std::string source = "/proc/self/fd/" + std::to_string(oldTmp) + "/" + own;
        if (mkdir(target.c_str(), 0755) != 0
            || mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
            *error = "keep " + target + ": " + strerror(errno);
            ok = false;
        }
    }
    if (oldTmp >= 0)
        close(oldTmp);
    return ok;
}

bool registerPrivateTmp()
{
    ::testing::AddGlobalTestEnvironment(new PrivateTmpEnvironment);
    return true;
}

}  // namespace lume_test
