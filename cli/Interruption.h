#pragma once
// Signals during a flash job. The handlers only count them; the job's loop asks for them
// between its steps and decides. Before the erase the job is left cleanly. After it the
// job goes on to its end (a projector with half a firmware is worse than a late exit),
// except that a second Ctrl+C or SIGTERM may abandon it on purpose. A hang-up (the
// terminal or the SSH session went away) never does: nobody is there to have meant it.
// SIGPIPE is ignored: a reader that closed the output stops the printing, not the job.
namespace cli {

struct Interruptions {
    int stops = 0;    // SIGINT, SIGTERM: someone asked the program to end
    int hangups = 0;  // SIGHUP: the terminal went away
    bool Any() const { return stops > 0 || hangups > 0; }
};

// Installs the handlers (once per process is enough; again is harmless), and
// IgnoreClosedOutput's.
void CatchInterruptions();
// SIGPIPE ignored: writes to a closed pipe fail with EPIPE instead of ending the program.
void IgnoreClosedOutput();
// Signals that arrived since the last call.
Interruptions TakeInterruptions();

}  // namespace cli
