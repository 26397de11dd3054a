#pragma once
// The job's status lines as plain lines of text. The window rewrites one status field in
// place, so a status often only extends the one before ("Update Completed!   " then
// "Update Completed!   Checksum:0x... Verified!"); printed as lines, that would say the
// first part twice. Each status line is printed at once (a long step stays visible while
// it runs), and a status that extends the last one printed adds only its new part.
#include <string>

namespace cli {

class StatusLines {
  public:
    // What to print for `status`, without the window's trailing blanks; empty when it
    // says nothing new (blank, or the last one again).
    std::string Next(const std::string& status);

  private:
    std::string last_;  // the last status that printed something, trimmed
};

}  // namespace cli
