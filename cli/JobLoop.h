#pragma once
// The command line's job timer: steps the engine once per 1000 ms of the platform clock,
// as the window's timer does, until the job ends, and decides about Ctrl+C and SIGTERM
// between the steps (left before the erase, else carried on to its end).
#include "cli/FlashFrontend.h"
#include "job/Engine.h"

namespace cli {

void RunJob(job::Engine& engine, FlashFrontend& frontend);

}  // namespace cli
