// Standard output of a shell command line as text.
#pragma once

#include <QString>

// Standard output of a shell command line: its first line (at most 511
// bytes, line end kept) when allLines is 0, else all of it; "" when the
// command cannot be started.
QString get_string_from_shell_cmd(const QString& command, int allLines);
