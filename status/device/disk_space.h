// Free-space test on the file system that holds a path.
#pragma once

// 1 when the file system holding path has less free space (for
// unprivileged users) than threshold megabytes, else 0; also 0 when the
// file system cannot be asked. Logs the free megabytes (or the threshold).
int is_disk_space_low(const char* path, long threshold);
