#pragma once
// The options of `ostrel-cli flash`, shared by the single job and by --all, which hands
// them on to one child process per projector.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/Command.h"

namespace cli {

struct FlashSettings {
    std::string file;
    bool skipBoot = false;
    bool noReset = false;
    bool noBootCheck = false;     // do not wait for the projector to come back after the reset
    double bootWaitSeconds = 30;  // how long to wait for it
    uint32_t delayMs = 0;
    double waitSeconds = 5;
    bool yes = false;
    bool allowOlder = false;
    bool all = false;
    unsigned jobs = 0;      // --all: how many at once; 0: all of them
    double clockSpeed = 1;  // tests only: the platform clock's speed
    bool quiet = false;     // --quiet, passed on to the children of --all
};

// The command line of the child that flashes the projector at `port` for --all:
// `flash --json --yes --device PORT` with the same options (--quiet too) and file.
std::vector<std::string> ChildArguments(const FlashSettings& settings, const LinkOptions& link,
                                        const std::string& port);

}  // namespace cli
