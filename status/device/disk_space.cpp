// is_disk_space_low: statfs of the path, free megabytes in 64 bits so
// large file systems are neither wrapped nor misreported.
#include "status/device/disk_space.h"

#include "status/log/tqlog.h"

#include <cstdint>
#include <sys/vfs.h>

int is_disk_space_low(const char* path, long threshold)
{
    struct statfs stats;
    long long megabytes = threshold;
    int low = 0;
    if (path && statfs(path, &stats) == 0) {
        const uint64_t bytes = uint64_t(stats.f_bavail) * uint64_t(stats.f_bsize);
        megabytes = static_cast<long long>(bytes >> 20);
        low = megabytes < threshold ? 1 : 0;
    }
    tqlog("device space:%lld M", megabytes);
    tqlog("\n");
    return low;
}
