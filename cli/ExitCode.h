#pragma once
// The exit codes of ostrel-cli, part of its interface (documented in ostrel-cli(1)), and
// the failure that carries one up to main().
#include <stdexcept>
#include <string>

namespace cli {

enum class ExitCode : int {
    Done = 0,
    Usage = 1,
    NoProjector = 2,    // none attached, or none before --wait ran out
    FileInvalid = 3,    // not a usable image or picture, or a logo over the limit
    JobFailed = 4,      // the job did not complete (for a flash: not verified)
    NotAccessible = 5,  // a projector is present but this user may not open it
    InUse = 6,          // a projector is present but another program holds it
    NotBooted = 7,      // flash verified, but the projector was not seen running it after
};

// A command that cannot finish: the message is for the user, the code for the caller.
class Failure : public std::runtime_error {
  public:
    Failure(ExitCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
    ExitCode Code() const { return code_; }

  private:
    ExitCode code_;
};

}  // namespace cli
