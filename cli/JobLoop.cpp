#include "cli/JobLoop.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "cli/Interruption.h"
#include "cli/JobSignals.h"
#include "link/State.h"
#include "platform/clock/Clock.h"
#include "platform/clock/Nudge.h"

namespace cli {
namespace {

constexpr uint32_t kTickMs = 1000;  // the window's job timer: the engine's slowest step
// How long a wait lasts at most before the signals and the caller's conditions are looked
// at again, in real time.
constexpr auto kLookInterval = std::chrono::milliseconds(20);
// How long a job that ended before the erase waits for the projector it switched into
// its bootloader to come back there, so as to restart it into its application.
constexpr uint64_t kRestoreWaitMs = 15000;

// Clock milliseconds of at most kLookInterval.
uint32_t LookMs(uint64_t untilTick) {
    const double lookMs =
        std::chrono::duration<double, std::milli>(kLookInterval).count() * plat::ClockSpeed();
    return static_cast<uint32_t>(std::clamp<double>(static_cast<double>(untilTick), 1, lookMs));
}

// Steps the engine until `running` says no: as soon as something happened that a step
// acts on (a projector attached or left, the writer ended: plat::Nudge), again at once
// after a step that moved the job to another state, and at least once per tick.
template <typename Running>
void StepWhile(job::Engine& engine, FlashFrontend& frontend, Running running) {
    uint64_t seen = plat::Nudges();
    bool due = true;
    uint64_t nextTick = plat::NowMs() + kTickMs;
    while (running()) {
        const uint64_t now = plat::NowMs();
        if (due || now >= nextTick) {
            nextTick = now + kTickMs;
            seen = plat::Nudges();
            const job::State before = engine.CurrentState();
            engine.Tick();
            frontend.Observe();
            due = engine.CurrentState() != before;
            continue;
        }
        const uint64_t nudges = plat::AwaitNudge(seen, LookMs(nextTick - now));
        due = nudges != seen;
    }
}

void AwaitRestore(job::Engine& engine, FlashFrontend& frontend) {
    if (!engine.Restoring()) {
        return;
    }
    frontend.Note("restarting the projector into its application");
    const uint64_t deadline = plat::NowMs() + kRestoreWaitMs;
    StepWhile(engine, frontend, [&] { return engine.Restoring() && plat::NowMs() < deadline; });
    if (engine.Restoring()) {
        frontend.Note(
            "the projector did not come back in its bootloader to be restarted; "
            "'ostrel-cli reset' restarts it once it is there");
    }
}

}  // namespace

JobEnd RunJob(job::Engine& engine, FlashFrontend& frontend, uint64_t absenceLimitMs) {
    CatchInterruptions();
    JobSignals signals(
        ::isatty(STDIN_FILENO) != 0, [&frontend](const std::string& text) { frontend.Note(text); },
        TerminalLineReader());
    uint64_t presentAt = plat::NowMs();
    std::string reason;
    bool abandoned = false;
    StepWhile(engine, frontend, [&] {
        if (!engine.Busy() || !reason.empty()) {
            return false;
        }
        if (lnk::attached.load()) {
            presentAt = plat::NowMs();
        } else if (plat::NowMs() - presentAt > absenceLimitMs) {
            reason = "The projector left the bus and did not come back within " +
                     std::to_string(absenceLimitMs / 1000) +
                     " s: the job has ended without a verified flash.";
            frontend.Note(reason);
            return false;
        }
        JobSignals::Action action = signals.Decide(TakeInterruptions(), engine.CanBeLeft());
        if (action == JobSignals::Action::None) {
            action = signals.Answer();
        }
        if (action == JobSignals::Action::Leave) {
            frontend.Note("interrupted: the job ends before the erase, nothing was changed");
            engine.Leave();
            return false;
        }
        if (action == JobSignals::Action::Abandon) {
            engine.Abandon();
            abandoned = true;
            return false;
        }
        return true;
    });
    if (reason.empty()) {
        AwaitRestore(engine, frontend);
    }
    return {reason, abandoned};
}

}  // namespace cli
