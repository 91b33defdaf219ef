// Whole-file reads for tests: the bytes of a file as a string.
#pragma once

#include <string>

namespace lume_test {

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::string& path);
// The same, false when the file cannot be opened or read.
bool read_file(const std::string& path, std::string* out);

}  // namespace lume_test
