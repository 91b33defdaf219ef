// The private folders that hold the working copies of the status file,
// "<file>.lumetray-copy.XXXXXX" beside it, granting nothing to group or
// others. Each is locked (flock on its own descriptor) for as long as its
// operation lives, so a folder whose lock is free belongs to an operation
// that is gone, killed or crashed, and any later operation may remove it;
// only a folder that holds nothing but what a copy holds is taken for one.
#pragma once

#include <string>

// The name of the copy inside its folder.
constexpr const char* copy_file_name = "status";

// Makes a new folder for a copy of `target` and locks it; its path in
// *folder. The locked descriptor (close-on-exec), or -1 when none could be
// made.
int make_copy_folder(const std::string& target, std::string* folder);

// Empties the locked folder (through fd), removes it and closes fd, which
// frees the lock.
void remove_copy_folder(int fd, const std::string& folder);

// Removes the folders of `target`'s copies that no operation holds: the
// directories of this user named as copies, granting nothing to group or
// others, holding only plain files of a copy, whose lock can be taken.
// Never follows a link and never opens another user's entry.
void remove_abandoned_copy_folders(const std::string& target);
