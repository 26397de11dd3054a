#pragma once
// The command line of `ostrel-sim`.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/Config.h"
#include "sim/cli/FaultOption.h"
#include "sim/cli/Latency.h"

namespace sim::cli {

struct Options {
    ProjectorConfig projector;  // the first projector; the others differ in their serial
    int count = 1;
    std::string socketPath;  // empty: the default path of the socket bus
    double clockSpeed = 1.0;
    std::string capturePath;                 // empty: no USB capture
    uint32_t latencyUs = kDefaultLatencyUs;  // clock microseconds per transaction
    std::string flashDir;                    // empty: flash is not kept
    std::vector<FaultOption> faults;
    bool gadget = false;                   // real USB devices through configfs and FunctionFS
    std::vector<std::string> controllers;  // --gadget=UDC,...; empty: the first free ones
    bool help = false;
    bool version = false;
};

// Parses the arguments after the program name. Nothing, with a message in `error`, for
// an unknown option, a missing value or a value out of range.
std::optional<Options> ParseOptions(const std::vector<std::string>& arguments, std::string& error);

// The configuration of projector `index` (from 0) of `options`: projectors after the
// first get "-2", "-3", ... after their serial so that each can be told apart, and
// projector i sits at port path "sim-<i+1>".
ProjectorConfig ProjectorAt(const Options& options, int index);

// One line about a projector's identity, for the start of the run.
std::string Describe(const ProjectorConfig& config, const std::array<uint8_t, 4>& release);

const char* UsageText();

}  // namespace sim::cli
