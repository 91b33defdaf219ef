// Made, locked, emptied and removed through descriptors, never through a
// link. A new folder is locked only after mkdtemp, so another operation may
// take it for abandoned in between and remove it; the maker sees that (its
// lock fails, or the folder is no longer at its name) and makes another.
#include "status/store/copy_folder.h"

#include "status/log/filelocker.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int kMakeTries = 3;
constexpr size_t kSuffix = 6;  // mkdtemp's XXXXXX

bool try_flock(int fd)
{
    return flock_retry(fd, LOCK_EX | LOCK_NB) == 0;
}

// Calls fn with each entry of the folder open at fd, "." and ".." apart,
// while it returns true. False when fn said no or the folder cannot be
// listed; fd stays open.
bool each_entry(int fd, const std::function<bool(int dirFd, const dirent& entry)>& fn)
{
    const int list = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (list < 0)
        return false;
    DIR* d = fdopendir(list);
    if (!d) {
        close(list);
        return false;
    }
    bool all = true;
    while (all) {
        const dirent* e = readdir(d);
        if (!e)
            break;
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            all = fn(dirfd(d), *e);
    }
    closedir(d);
    return all;
}

// Folders of copies are named so that no user picks the name by chance.
constexpr const char* kCopyTag = ".lumetray-copy.";

// `prefix` and then the six letters or digits that mkdtemp and the
// settings class's temporary files put in place of XXXXXX.
bool temporary_name(const char* name, const std::string& prefix)
{
    const size_t n = strlen(name);
    if (n != prefix.size() + kSuffix || prefix.compare(0, prefix.size(), name, prefix.size()) != 0)
        return false;
    for (size_t i = prefix.size(); i < n; ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// "<base>.lumetray-copy." and six letters or digits.
bool copy_name(const char* name, const std::string& base)
{
    return temporary_name(name, base + kCopyTag);
}

// A directory of this user that grants nothing to group or others; the
// setgid bit a shared parent passes on does not count.
bool private_folder(const struct stat& st)
{
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// The copy, and the settings class's lock file and temporary save file
// beside it ("status.lock", "status.XXXXXX"); nothing else a copy leaves.
bool copy_entry(const char* name)
{
    const std::string copy = copy_file_name;
    return name == copy || name == copy + ".lock" || temporary_name(name, copy + ".");
}

// Whether the folder holds nothing but plain files a copy leaves.
bool holds_only_copy_files(int fd)
{
    return each_entry(fd, [](int dirFd, const dirent& e) {
        struct stat st;
        return copy_entry(e.d_name) && fstatat(dirFd, e.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(st.st_mode);
    });
}
}  // namespace

int make_copy_folder(const std::string& target, std::string* folder)
{
    for (int attempt = 0; attempt < kMakeTries; ++attempt) {
        std::string path = target + kCopyTag + "XXXXXX";
        if (!mkdtemp(&path[0]))
            return -1;
        const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 && try_flock(fd) && file_at_name(fd, path.c_str())) {
            *folder = path;
            return fd;
        }
        // Taken for abandoned meanwhile: whoever holds it removes it.
        if (fd >= 0)
            close(fd);
    }
    return -1;
}

void remove_copy_folder(int fd, const std::string& folder)
{
    // The settings class leaves only plain files here, its lock and its
    // save file.
    each_entry(fd, [](int dirFd, const dirent& e) {
        unlinkat(dirFd, e.d_name, 0);
        return true;
    });
    rmdir(folder.c_str());
    close(fd);  // the lock goes last, with the folder
}

void remove_abandoned_copy_folders(const std::string& target)
{
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "./" : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return;
    each_entry(dfd, [&](int dirFd, const dirent& e) {
        if (!copy_name(e.d_name, base) || (e.d_type != DT_DIR && e.d_type != DT_UNKNOWN))
            return true;
        // Owner and mode, read without following a link, rule out what is
        // not ours before anything is opened.
        struct stat seen;
        if (fstatat(dirFd, e.d_name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !private_folder(seen))
            return true;
        const int fd
            = openat(dirFd, e.d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return true;
        struct stat st;
        if (fstat(fd, &st) == 0 && private_folder(st) && try_flock(fd)
            && holds_only_copy_files(fd))
            remove_copy_folder(fd, dir + e.d_name);
        else
            close(fd);
        return true;
    });
    close(dfd);
}
