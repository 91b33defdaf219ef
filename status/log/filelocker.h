// An advisory exclusive lock on a named lock file (flock). Lock files are
// created with mode 0666 and left in place after unlocking.
#pragma once

#include <cstdio>

// Whether the open file `fd` is the file at `path`: the same device and
// inode, the name not followed through a link, the file still linked. A
// lock taken on a file by its name holds against others only while this
// is true.
bool file_at_name(int fd, const char* path);

// flock(fd, op), tried again when a signal interrupts it; flock's result.
int flock_retry(int fd, int op);

class FileLocker {
public:
    FileLocker();
    ~FileLocker();  // releases a held lock

    int lock(const char* path);     // 0, or -1
    int trylock(const char* path);  // 0, -1 held elsewhere, -2 cannot open
    int unlock();                   // always 0
    // Whether the held lock's file is still the file at its name (the same
    // file, not reached through a link, still linked). Anyone who may
    // rename in the lock's folder can put another file there, which a
    // second holder then locks as well; a caller who must exclude others
    // drops such a lock and takes it again.
    bool holdsNamedFile() const;

    FileLocker(const FileLocker&) = delete;
    FileLocker& operator=(const FileLocker&) = delete;

private:
    FILE* fp;
    char path[256];
};
