// Whole files for tests: the bytes of a file as a string, and a file
// written at once.
#pragma once

#include <string>
#include <sys/types.h>

namespace lume_test {

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::string& path);
// The same, false when the file cannot be opened or read.
bool read_file(const std::string& path, std::string* out);

// Creates or replaces the file with `text` and gives it `mode` (never
// through a link); false when any step fails.
bool write_file(const std::string& path, const std::string& text, mode_t mode);

}  // namespace lume_test
