// A private working copy of the status file for the settings class. That
// class guards a file it writes with its own lock file beside it
// ("<file>.lock") and waits for it without limit; in a shared folder any
// user may put something at that name. The copy lives in a folder of ours
// (mode 0700, made beside the status file so that the rename stays on one
// file system, locked while the copy lives), where nobody else can, and
// replaces the status file as a whole while the locks are still held.
#pragma once

#include <string>
#include <sys/types.h>

class LockWait;

class StatusCopy {
public:
    StatusCopy() = default;
    // Frees the status file's lock and removes the private folder with
    // whatever is in it.
    ~StatusCopy();

    StatusCopy(const StatusCopy&) = delete;
    StatusCopy& operator=(const StatusCopy&) = delete;

    // Checks the status file through its descriptor (see open_status_file)
    // and copies it, first removing the folders that operations now gone
    // left. A writer (`write`) creates the file when absent and holds the
    // file's own lock (open_locked_status_file, waiting through `wait`)
    // until the copy has replaced it. 0; 1 when it is absent and not
    // created, with no copy made; -1 when refused, not locked or not
    // copied.
    int open(const char* path, bool write, LockWait& wait);
    // The copy, for the settings class.
    const char* path() const { return copy_.c_str(); }
    // Puts the copy in place of the status file with the file's mode.
    // 0, or -1.
    int commit();

private:
    std::string target_;
    std::string folder_;
    std::string copy_;
    mode_t mode_ = 0;
    int folderFd_ = -1;  // locked while the copy lives
    int fileFd_ = -1;    // a writer's locked status file
};
