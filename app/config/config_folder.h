// The user's configuration folder: the home directory of the real user id
// followed by "/.config/".
#pragma once

// Writes the real user's home directory followed by "/.config/" into the
// caller's zeroed 1024-byte buffer. The buffer is left empty when no home
// directory is known or the path would not fit.
char* configFolder(char* buf);
