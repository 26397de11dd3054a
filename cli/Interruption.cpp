/*
 * The signal handlers only add one to a counter, keeping hang-ups apart from SIGINT and SIGTERM.
 * TakeInterruptions swaps both counters back to zero, so each signal is reported exactly once.
 */
#include "cli/Interruption.h"

#include <csignal>

#include <atomic>

namespace cli {
namespace {

std::atomic<int> pendingStops{0};
std::atomic<int> pendingHangups{0};

extern "C" void Count(int signal) {
    (signal == SIGHUP ? pendingHangups : pendingStops).fetch_add(1);
}

}  // namespace

void CatchInterruptions() {
    struct sigaction action {};
    action.sa_handler = Count;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART, system calls interrupted by these signals resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
    IgnoreClosedOutput();
}

void IgnoreClosedOutput() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

Interruptions TakeInterruptions() {
    Interruptions taken;
    taken.stops = pendingStops.exchange(0);
    taken.hangups = pendingHangups.exchange(0);
    return taken;
}

}  // namespace cli
