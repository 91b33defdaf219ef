// Holds an flock lock on a file from another process, as a second monitor
// process or the scanner back end would: a forked child (tied to the test
// program, so it never outlives it) opens the file, locks it and keeps it
// locked until release() or destruction. Call it from the main thread.
#pragma once

#include <string>
#include <sys/types.h>

namespace lume_test {

class FileLockHolder {
public:
    FileLockHolder() = default;
    ~FileLockHolder();  // release()

    FileLockHolder(const FileLockHolder&) = delete;
    FileLockHolder& operator=(const FileLockHolder&) = delete;

    // Returns once the child holds the lock; false when it could not take
    // it. With waitSeconds > 0 the child waits for it up to that long, in
    // the kernel's own wait, so it gets the lock as soon as it is free
    // even from holders that keep taking it again.
    bool hold(const std::string& path, unsigned waitSeconds = 0);
    // Ends the child (by its pid) and so frees the lock.
    void release();
    bool holding() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int control_ = -1;  // closing it tells the child to end
};

}  // namespace lume_test
