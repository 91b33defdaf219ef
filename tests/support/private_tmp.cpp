// The private /tmp of a test program: a mount namespace and a tmpfs.
#include "tests/support/private_tmp.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// The trees the program reads from after the mount (its sources, its build)
// when they lie under /tmp, as in a clone made there: relative to /tmp.
std::vector<std::string> trees_under_tmp()
{
    std::vector<std::string> out;
    char real[PATH_MAX];
    for (const char* path : {LUME_SOURCE_DIR, LUME_BINARY_DIR}) {
        if (!realpath(path, real))
            continue;
        const std::string tree = real;
        if (tree.rfind("/tmp/", 0) != 0)
            continue;
        bool inside = false;  // a build tree inside the source tree comes with it
        for (const std::string& kept : out)
            inside = inside || (tree + "/").rfind("/tmp/" + kept + "/", 0) == 0;
        if (!inside)
            out.push_back(tree.substr(5));
    }
    return out;
}

bool make_dirs(const std::string& path)
{
    size_t at = 0;
    do {
        at = path.find('/', at + 1);
        if (mkdir(path.substr(0, at).c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    } while (at != std::string::npos);
    return true;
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

bool enterPrivateNamespaces(int flags, std::string* error)
{
    const int threads = thread_count();
    if (threads != 1) {
        *error = "the process has " + std::to_string(threads) + " threads";
        return false;
    }
    if (unshare(flags | CLONE_NEWNS) != 0) {
        *error = std::string("unshare: ") + strerror(errno);
        return false;
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        *error = std::string("mount private: ") + strerror(errno);
        return false;
    }
    return true;
}

bool enterPrivateTmp(std::string* error)
{
    if (!enterPrivateNamespaces(0, error))
        return false;
    // The old /tmp stays reachable through a descriptor, so the trees the
    // program needs can be bound back into the new one.
    const std::vector<std::string> trees = trees_under_tmp();
    const int oldTmp = open("/tmp", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (oldTmp < 0) {
        *error = std::string("open /tmp: ") + strerror(errno);
        return false;
    }
    bool ok = mount("lume-tmp", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777,size=256m") == 0;
    if (!ok)
        *error = std::string("mount tmpfs: ") + strerror(errno);
    for (const std::string& tree : ok ? trees : std::vector<std::string>()) {
        const std::string from = "/proc/self/fd/" + std::to_string(oldTmp) + "/" + tree;
        const std::string to = "/tmp/" + tree;
        if (!make_dirs(to)
            || mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
            *error = "bind " + to + ": " + strerror(errno);
            ok = false;
        }
    }
    close(oldTmp);
    return ok;
}

bool registerPrivateTmp()
{
    ::testing::AddGlobalTestEnvironment(new PrivateTmpEnvironment);
    return true;
}

}  // namespace lume_test
