#pragma once
// Ostrel's flash job: the engine (job/) that runs it, one for the whole run, and its
// record under the names the window's code has always used. The window thread starts
// the job and steps it; the engine's writer thread writes and reports progress.
#include "job/Engine.h"

namespace ostrel {

using JobState = job::State;
using FlashJobRecord = job::JobRecord;
using job::kJobRestarts;

// The window's job engine.
job::Engine& JobEngine();

// The engine's job record.
extern FlashJobRecord& FlashJob;

// Back to the values at program start (tests run many windows in one process).
void ResetFlashJob();

}  // namespace ostrel
