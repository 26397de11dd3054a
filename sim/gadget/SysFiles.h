#pragma once
// The few file operations the gadget needs on configfs and sysfs, each reporting what
// went wrong as a sentence naming the path, so that a missing module or a busy
// controller reads plainly.
#include <string>
#include <vector>

namespace sim::gadget {

// Writes `text` to an attribute file (no newline added). False with `error` set.
bool WriteAttribute(const std::string& path, const std::string& text, std::string& error);
// The first line of a file; empty when it cannot be read.
std::string ReadLine(const std::string& path);
// Creates a directory; an existing one is fine.
bool MakeDirectory(const std::string& path, std::string& error);
// Removes an empty directory or a symbolic link; one that is not there is fine.
void RemoveEntry(const std::string& path);
bool Exists(const std::string& path);
// The names in a directory, sorted; none when it cannot be read.
std::vector<std::string> DirectoryNames(const std::string& path);

}  // namespace sim::gadget
