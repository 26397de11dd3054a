#include "platform/clock/Nudge.h"

#include <condition_variable>
#include <mutex>

#include "platform/clock/Clock.h"

namespace plat {
namespace {

struct Wake {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t count = 0;
};

// Never destroyed: a thread that outlives the program's end (a writer still waiting for
// its projector when the program exits) may still nudge it while static objects go.
Wake& TheWake() {
    static Wake* const wake = new Wake;
    return *wake;
}

}  // namespace

void Nudge() {
    Wake& wake = TheWake();
    {
        const std::lock_guard lock(wake.mutex);
        ++wake.count;
    }
    wake.changed.notify_all();
}

uint64_t Nudges() {
    Wake& wake = TheWake();
    const std::lock_guard lock(wake.mutex);
    return wake.count;
}

uint64_t AwaitNudge(uint64_t seen, uint32_t ms) {
    Wake& wake = TheWake();
    std::unique_lock lock(wake.mutex);
    WaitFor(wake.changed, lock, ms, [&] { return wake.count != seen; });
    return wake.count;
}

}  // namespace plat
