#pragma once
// A folder of the user's own below a base folder the environment names (the state or the
// cache folder). The base may be reached through links, as the user's environment chose it,
// but it must belong to the user or to root; each folder below it is created private (0700)
// when missing, is never reached through a link and must belong to the user. Root running
// with another user's HOME so never puts its files where that user can redirect them.
#include <stdexcept>
#include <string>
#include <vector>

namespace vcl {

// A folder that cannot be used; the text names it and says why.
class EPrivateFolder : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Opens, creating what is missing, `base` and the folders `below` it one inside the other
// and returns the innermost one's path. A missing base is created private too. Throws
// EPrivateFolder.
std::string PrivateFolder(const std::string& base, const std::vector<std::string>& below);

}  // namespace vcl
