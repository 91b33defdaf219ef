// Descriptors the filter opens stay clear of standard input, output and
// error: started with one of those closed, a file opened there would take
// the printer stream or the messages.
#pragma once

// Moves `fd` to the lowest free descriptor above 2, close-on-exec, closing
// the original. A descriptor already above 2 (or -1) is returned as it is.
// -1 with errno when it cannot be moved.
int keep_above_stdio(int fd);
