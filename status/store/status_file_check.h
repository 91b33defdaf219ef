// Safety checks on the status file, made while its lock is held: the path
// lies in a shared folder, so a link or another user's file put there must
// not be read or replaced.
#pragma once

#include <sys/stat.h>

// open_status_file() when the file is absent and not to be created.
constexpr int kStatusFileAbsent = -2;

// A close-on-exec descriptor on the status file, read-only for a reader
// and read-write for a writer (`create`), opened without following links
// and accepted only as a regular file of this user or root with one link;
// its status in *st. When absent and `create` is set, the file is created
// (0666 less the umask, never through a link). Returns the descriptor,
// kStatusFileAbsent, or -1 when refused or not opened.
int open_status_file(const char* path, bool create, struct stat* st);
