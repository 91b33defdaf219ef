// The private folders that hold the working copies of the status file,
// "<file>.XXXXXX" beside it (mode 0700). Each is locked (flock on its own
// descriptor) for as long as its operation lives, so a folder whose lock
// is free belongs to an operation that is gone, killed or crashed, and any
// later operation may remove it.
#pragma once

#include <string>

// Makes a new folder for a copy of `target` and locks it; its path in
// *folder. The locked descriptor (close-on-exec), or -1 when none could be
// made.
int make_copy_folder(const std::string& target, std::string* folder);

// Empties the locked folder (through fd), removes it and closes fd, which
// frees the lock.
void remove_copy_folder(int fd, const std::string& folder);

// Removes the folders of `target`'s copies that no operation holds: those
// directories of this user with mode 0700 whose lock can be taken. Never
// follows a link and never touches another user's entry.
void remove_abandoned_copy_folders(const std::string& target);
