#pragma once
// The command line of the two window programs: --help, --version, --capture FILE, and the
// projector to own: --device WHERE (its USB port path, as the kernel names it: "1-4.2";
// "sim-2" for a virtual projector) and --serial TEXT.
// Everything else is left for the toolkit, which takes its own options (-platform,
// -style, ...); what neither knows is refused once the toolkit has had its turn.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/drv/DeviceChoice.h"

namespace shell {

// Whether `text` is a port path --device takes: a bus number, a dash and one to seven
// hub port numbers joined by dots ("1-4.2"; each number 1 to 255), or "sim-N" (N >= 1).
bool IsDevicePortPath(const std::string& text);

class ProgramOptions {
  public:
    ProgramOptions(std::string program, std::string summary);

    // Reads the command line. An exit code when the program is to end at once: 0 after
    // --help or --version, 2 for a bad command line (the reason on `errors`).
    std::optional<int> Parse(int argc, const char* const* argv, std::ostream& out,
                             std::ostream& errors);

    // The arguments left for the toolkit, program name first, in the form it takes
    // them (it removes those it uses; both stay valid as long as this object).
    int& ToolkitArgc() { return toolkitArgc_; }
    char** ToolkitArgv() { return toolkitArgv_.data(); }

    // After the toolkit has taken its options: refuses what is left (exit code 2), makes
    // the driver own only the chosen projector when one was chosen, and starts the USB
    // capture when one was asked for (exit code 1 when it cannot). Before the driver is
    // first opened.
    std::optional<int> Begin(std::ostream& errors);

    const std::string& CapturePath() const { return capturePath_; }
    // The projector chosen on the command line (Any() when none was).
    const drv::DeviceChoice& Choice() const { return choice_; }

  private:
    std::string program_;
    std::string summary_;
    std::string capturePath_;
    drv::DeviceChoice choice_;
    std::vector<std::string> toolkitArguments_;
    std::vector<char*> toolkitArgv_;
    int toolkitArgc_ = 0;
};

}  // namespace shell
