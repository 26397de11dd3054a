#pragma once
// The command line's job loop: steps the engine as soon as something happens that a step
// acts on (the projector attached or left, the writer ended, a step moved the job on), and
// at least once per 1000 ms of the platform clock as the window's timer does, until the
// job ends, and acts on signals between the steps
// (JobSignals.h: left before the erase, else carried on to its end unless abandoned on
// purpose). A projector that leaves the bus in the middle of the job and stays away
// longer than `absenceLimitMs` clock milliseconds ends the wait: the job is given up.
// A job that ended before the erase waits a little longer for the projector it switched
// into its bootloader, to restart it into its application.
#include <cstdint>
#include <string>

#include "cli/FlashFrontend.h"
#include "job/Engine.h"

namespace cli {

struct JobEnd {
    // Why the loop gave the job up or abandoned it; empty when the engine ended the job by
    // itself (its result then came through the front end).
    std::string reason;
    // Abandoned after the erase: the writer may still run, and is not waited for.
    bool abandoned = false;
};

JobEnd RunJob(job::Engine& engine, FlashFrontend& frontend, uint64_t absenceLimitMs);

}  // namespace cli
