#pragma once
// Ctrl+C and SIGTERM during a flash job. The handlers only count the signals; the job's
// loop asks for them between its steps and decides: before the erase the job is left
// cleanly, after it the process stays until the job ends (a projector with half a
// firmware is worse than a late exit) and says so.
namespace cli {

// Installs the handlers for SIGINT and SIGTERM (once per process).
void CatchInterruptions();
// Signals that arrived since the last call.
int TakeInterruptions();

}  // namespace cli
