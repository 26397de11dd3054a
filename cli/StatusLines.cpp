/*
 * Turns the window's rewritten status field into printed lines, printing only the new part of a
 * status that extends the last one.
 */
#include "cli/StatusLines.h"

namespace cli {
namespace {

// Strips blanks and newlines at both ends, starting the search at `from`. Text that is all blanks
// gives an empty string.
std::string Trimmed(const std::string& text, size_t from = 0) {
    const size_t first = text.find_first_not_of(" \n", from);
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \n") + 1 - first);
}

}  // namespace

std::string StatusLines::Next(const std::string& status) {
    const std::string line = Trimmed(status);
    if (line.empty()) {
        return "";
    }
    // An extension begins after a blank: "Erased" does not extend "Erase".
    const bool extends = !last_.empty() && line.compare(0, last_.size(), last_) == 0 &&
                         (line.size() == last_.size() || line[last_.size()] == ' ');
    // With last_ "Update Completed!" and line "Update Completed!   Checksum:0x1 Verified!", the
    // new part "Checksum:0x1 Verified!" is shown. The same line again gives an empty string,
    // because nothing follows last_.
    const std::string shown = extends ? Trimmed(line, last_.size()) : line;
    last_ = line;
    return shown;
}

}  // namespace cli
