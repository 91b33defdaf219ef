// The free-space test against real file systems: tmpfs mounts of chosen
// sizes in a private mount namespace of this program, from a few megabytes
// (the boundary) to sizes whose byte and megabyte counts outgrow 32 bits.
#include "status/device/disk_space.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

using lume_test::LogMark;

namespace {

// A tmpfs of the given size at a fresh folder; the private namespace drops
// it even when the program dies.
class Tmpfs {
public:
    explicit Tmpfs(const std::string& size)
    {
        static const bool isolated = unshare(CLONE_NEWNS) == 0
            && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        if (!isolated) {
            why = std::string("no private mount namespace: ") + strerror(errno);
            return;
        }
        char dir[] = "/tmp/lume_space_XXXXXX";
        if (!mkdtemp(dir)) {
            why = std::string("mkdtemp: ") + strerror(errno);
            return;
        }
        path = dir;
        const std::string options = "size=" + size + ",mode=0700";
        if (mount("lume_space", dir, "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            why = std::string("mount tmpfs: ") + strerror(errno);
        else
            mounted = true;
    }
    ~Tmpfs()
    {
        if (mounted)
            umount2(path.c_str(), MNT_DETACH);
        if (!path.empty())
            rmdir(path.c_str());
    }
    bool ok() const { return mounted; }

    // Fills a file of the given size inside the mount.
    bool fill(const std::string& name, size_t bytes) const
    {
        const std::string file = path + "/" + name;
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        std::string chunk(65536, 'x');
        size_t left = bytes;
        bool good = true;
        while (good && left > 0) {
            const size_t n = std::min(left, chunk.size());
            good = ::write(fd, chunk.data(), n) == ssize_t(n);
            left -= n;
        }
        ::close(fd);
        return good;
    }

    std::string path;
    std::string why;

private:
    bool mounted = false;
};

struct Case {
    long threshold;
    int result;
};

void expect_cases(const std::string& path, long long freeMegabytes, const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE("threshold " + std::to_string(c.threshold));
        LogMark mark;
        EXPECT_EQ(c.result, is_disk_space_low(path.c_str(), c.threshold));
        EXPECT_EQ("device space:" + std::to_string(freeMegabytes) + " M\n", mark.since());
    }
}

}  // namespace

TEST(DiskSpaceTest, BoundaryOnASmallFileSystem)
{
    Tmpfs fs("8m");
    if (!fs.ok())
        GTEST_SKIP() << fs.why;
    expect_cases(fs.path, 8, {{0, 0}, {-1, 0}, {7, 0}, {8, 0}, {9, 1}, {1L << 40, 1}});

    // 3 MB and one byte taken: a little under 5 MB left, counted as 4.
    ASSERT_TRUE(fs.fill("taken", (3u << 20) + 1));
    expect_cases(fs.path, 4, {{4, 0}, {5, 1}});
    // A path inside the file system counts as the file system.
    expect_cases(fs.path + "/taken", 4, {{4, 0}, {5, 1}});
}

TEST(DiskSpaceTest, FreeSpaceBeyondThirtyTwoBits)
{
    struct Size {
        const char* size;
        long long megabytes;  // more than 4 GB of bytes; more than 2^31 megabytes
    };
    const Size sizes[] = {{"6g", 6144}, {"3p", 3221225472LL}};
    for (const Size& s : sizes) {
        SCOPED_TRACE(s.size);
        Tmpfs fs(s.size);
        if (!fs.ok())
            GTEST_SKIP() << fs.why;
        expect_cases(fs.path, s.megabytes,
                     {{1, 0}, {long(s.megabytes), 0}, {long(s.megabytes + 1), 1}});
    }
}

TEST(DiskSpaceTest, PathThatDoesNotExistIsNotLowAndLogsTheThreshold)
{
    LogMark mark;
    EXPECT_EQ(0, is_disk_space_low("/nonexistent/lume/space", 77));
    EXPECT_EQ(0, is_disk_space_low(nullptr, 5));
    EXPECT_EQ("device space:77 M\ndevice space:5 M\n", mark.since());
}
