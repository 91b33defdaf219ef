// Safety checks on the status file, made while its lock is held: the path
// lies in a shared folder, so a link or another user's file put there must
// not be read or replaced.
#pragma once

// 0: the path is a regular file of this user or root with one link (when
// absent and `create` is set, it is created without following links and
// then checked); 1: the path is absent and `create` is not set; -1: refused.
int check_status_file(const char* path, bool create);
