#pragma once
// What the --all commands share: the projectors present (or each --device given), and one
// child process of this program per projector, at most --jobs of them at once, each with
// its own link and its own projector, so that one projector's failure never spoils
// another's.
#include <functional>
#include <string>
#include <vector>

#include "cli/Command.h"

namespace cli {

// The port paths of every projector present, each once, sorted; a Failure (exit code 2,
// or 5 when only refused devices were seen) when there is none. A child process lists
// them: a process that has had the buses open holds the devices it saw, and the jobs'
// own processes must find them free.
std::vector<std::string> PresentProjectorPorts(double waitSeconds);
// The --device ports given, else every projector present.
std::vector<std::string> FleetPorts(const LinkOptions& link, double waitSeconds);

// Adds --all (described by `allText`) and --jobs N, which needs it (0, the default: every
// projector at once).
void AddAllOptions(CLI::App& command, bool& all, unsigned& jobs, const std::string& allText);

struct ChildRun {
    std::string port;
    std::string output;  // its standard output, whole
    int exitCode = -1;   // -1: not started, or ended by a signal
};

// Runs this program with `arguments(port)` for each port, at most `jobs` at once (0: all),
// and gathers what each printed. In the order of `ports`. Each reads the file at `input` as
// its standard input (ChildJob), or nothing.
std::vector<ChildRun> RunForEach(
    const std::vector<std::string>& ports,
    const std::function<std::vector<std::string>(const std::string&)>& arguments, unsigned jobs,
    const std::string& input = {});

// What the children of a fleet command printed, one JSON document each: each child's
// document with "device" (its port) first and its "exit_code"; {"error": `noResult`} for
// a child that printed none. The exit code of the whole: 0 when every child ended with 0,
// else the code all ended with, or 4 when they differ.
struct Gathered {
    Json projectors = Json::array();
    ExitCode code = ExitCode::Done;
};
Gathered GatherDocuments(const std::vector<ChildRun>& runs, const std::string& noResult);

// The arguments that pass the common options on to a child for one port (--wait, --fast).
std::string Decimal(double value);

// With --capture F, each child captures its own projector's transfers into a file of its
// own, "F-<port>.pcap" (F without its ".pcap"), and the parent, which sends nothing, writes
// none: {"--capture", that file}, or nothing without --capture.
std::string CaptureFileOf(const std::string& capture, const std::string& port);
std::vector<std::string> CaptureArguments(const LinkOptions& link, const std::string& port);

}  // namespace cli
