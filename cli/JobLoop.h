#pragma once
// The command line's job timer: steps the engine once per 1000 ms of the platform clock,
// as the window's timer does, until the job ends, and decides about Ctrl+C and SIGTERM
// between the steps (left before the erase, else carried on to its end). A projector that
// leaves the bus in the middle of the job and stays away longer than `absenceLimitMs`
// clock milliseconds ends the wait: the job is given up, and the reason is returned
// (empty when the engine ended the job).
#include <cstdint>
#include <string>

#include "cli/FlashFrontend.h"
#include "job/Engine.h"

namespace cli {

std::string RunJob(job::Engine& engine, FlashFrontend& frontend, uint64_t absenceLimitMs);

}  // namespace cli
