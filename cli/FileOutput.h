#pragma once
// Writing a command's output file so that no half-written file is ever left under its
// name: the bytes go to a temporary file in the same folder, which replaces the target
// only once it is complete and on the disk.
#include <cstdint>
#include <span>
#include <string>

namespace cli {

// Throws a Failure with exit code 4 when the file cannot be written; an existing file
// of that name is then left as it was. "-" writes the bytes to standard output, which must
// not be a terminal (a Failure with the usage code).
void WriteFileWhole(const std::string& path, std::span<const uint8_t> bytes);

// Writes all of `bytes` to `fd`, through short writes and interruptions; false on an error
// (errno tells which).
bool WriteAll(int fd, std::span<const uint8_t> bytes);

}  // namespace cli
