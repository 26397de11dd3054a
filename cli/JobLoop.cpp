#include "cli/JobLoop.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "cli/Interruption.h"
#include "link/State.h"
#include "platform/clock/Clock.h"

namespace cli {
namespace {

constexpr uint32_t kTickMs = 1000;  // the window's job timer
constexpr auto kLookInterval = std::chrono::milliseconds(20);

}  // namespace

std::string RunJob(job::Engine& engine, FlashFrontend& frontend, uint64_t absenceLimitMs) {
    CatchInterruptions();
    uint64_t nextTick = plat::NowMs() + kTickMs;
    uint64_t presentAt = plat::NowMs();
    bool told = false;
    while (engine.Busy()) {
        if (lnk::attached.load()) {
            presentAt = plat::NowMs();
        } else if (plat::NowMs() - presentAt > absenceLimitMs) {
            const std::string reason = "The projector left the bus and did not come back within " +
                                       std::to_string(absenceLimitMs / 1000) +
                                       " s: the job has ended without a verified flash.";
            frontend.Note(reason);
            return reason;
        }
        if (TakeInterruptions() > 0) {
            if (engine.CanBeLeft()) {
                frontend.Note("interrupted: the job ends before the erase, nothing was changed");
                engine.Leave();
                return {};
            }
            if (!told) {
                frontend.Note(
                    "the erase has started: the job goes on to its end, since a projector "
                    "left with half a firmware may not start again");
                told = true;
            }
        }
        const uint64_t now = plat::NowMs();
        if (now >= nextTick) {
            nextTick += kTickMs;
            engine.Tick();
            frontend.Observe();
            continue;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            plat::RealDuration(static_cast<uint32_t>(nextTick - now)), kLookInterval));
    }
    return {};
}

}  // namespace cli
