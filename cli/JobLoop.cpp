#include "cli/JobLoop.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "cli/Interruption.h"
#include "platform/clock/Clock.h"

namespace cli {
namespace {

constexpr uint32_t kTickMs = 1000;  // the window's job timer
constexpr auto kLookInterval = std::chrono::milliseconds(20);

}  // namespace

void RunJob(job::Engine& engine, FlashFrontend& frontend) {
    CatchInterruptions();
    uint64_t nextTick = plat::NowMs() + kTickMs;
    bool told = false;
    while (engine.Busy()) {
        if (TakeInterruptions() > 0) {
            if (engine.CanBeLeft()) {
                frontend.Note("interrupted: the job ends before the erase, nothing was changed");
                engine.Leave();
                break;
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
}

}  // namespace cli
