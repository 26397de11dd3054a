#pragma once
// A process-wide wake-up for loops that act on what happens elsewhere: the link nudges
// when a projector attaches or leaves, the flash job when its writer thread ends, and a
// loop waiting for such a change wakes at once instead of at its next timer step. A
// nudge carries no information: the woken loop looks at the state it cares about.
// Not for signal handlers (it takes a lock).
#include <cstdint>

namespace plat {

// Counts one more change and wakes every waiter.
void Nudge();
// The number of nudges so far.
uint64_t Nudges();
// Waits up to `ms` clock milliseconds for the count to pass `seen`; returns the count.
uint64_t AwaitNudge(uint64_t seen, uint32_t ms);

}  // namespace plat
