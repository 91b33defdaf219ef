// Safety checks on the status file, made while its lock is held: the path
// lies in a shared folder, so a link or another user's file put there must
// not be read or replaced.
#pragma once

#include <sys/stat.h>

class LockWait;

// open_status_file() when the file is absent and not to be created.
constexpr int kStatusFileAbsent = -2;

// A close-on-exec descriptor on the status file, read-only for a reader
// and read-write for a writer (`create`), opened without following links
// and accepted only as a regular file of this user or root with one link;
// its status in *st. When absent and `create` is set, the file is created
// (0666 less the umask, never through a link). Returns the descriptor,
// kStatusFileAbsent, or -1 when refused or not opened.
int open_status_file(const char* path, bool create, struct stat* st);

// A writer's descriptor on the status file, as open_status_file(path, true,
// st) gives it, with the file's own exclusive lock (flock) held and the file
// still at its name. Anybody may create the lock file first and swap files
// in at its name, so two writers may both hold that lock; this one they
// cannot swap (the file is ours, in a sticky folder), and as every write
// puts a new file at the name, a writer that copied a file another has
// since replaced never gets its lock with the file still named. Waits for
// the lock through `wait`. Returns the descriptor or -1.
int open_locked_status_file(const char* path, struct stat* st, LockWait& wait);

// Whether the file at `path` may hold records: present and not an empty
// regular file. Looked at without the lock (a write replaces the file
// whole), for a caller that could not take it.
bool status_file_holds_records(const char* path);
