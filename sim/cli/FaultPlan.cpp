/*
 * Keeps one projector's faults applied. Base rebuilds the whole Faults value from mine_, and Apply
 * sets it once. Command, fed each logged command, sets it again when an unplug percentage becomes
 * a block or a lost-answer rate has counted its commands.
 */
#include "sim/cli/FaultPlan.h"

#include <algorithm>

namespace sim::cli {

FaultPlan::FaultPlan(Projector& projector, const std::vector<FaultOption>& all,
                     const std::string& serial, const std::string& portPath)
    : projector_(projector) {
    for (const FaultOption& fault : all) {
        // An empty target matches every projector; otherwise the serial or the port path must
        // match exactly.
        if (fault.who.empty() || fault.who == serial || fault.who == portPath) {
            mine_.push_back(fault);
            if (fault.kind == FaultKind::UnplugAtPercent) {
                percent_ = fault;
            } else if (fault.kind == FaultKind::LoseAnswers) {
                rate_ = fault;
            }
        }
    }
}

bool FaultPlan::Valid(std::string& error) const {
    const auto counted = std::count_if(mine_.begin(), mine_.end(), [](const FaultOption& f) {
        return f.kind == FaultKind::UnplugAtBlock || f.kind == FaultKind::UnplugAtPercent ||
               f.kind == FaultKind::LoseAnswers;
    });
    // The three kinds are counted together, so even two unplugs at blocks are refused.
    if (counted > 1) {
        error = "only one of unplug and lose-answers per projector";
        return false;
    }
    return true;
}

// A cable pulled after a block has reached the flash, put back after `backMs` (none: it
// stays out until the projector is plugged again).
static DetachDuringWrite Unplug(uint32_t afterBlock, std::optional<uint32_t> backMs) {
    DetachDuringWrite unplug;
    unplug.afterBlock = afterBlock;
    unplug.blockWritten = true;
    unplug.returnAfterMs = backMs;
    return unplug;
}

Faults FaultPlan::Base() const {
    Faults faults;
    // A later option of the same kind overwrites an earlier one.
    for (const FaultOption& f : mine_) {
        switch (f.kind) {
            case FaultKind::UnplugAtBlock:
                faults.detachDuringWrite = Unplug(f.number, f.backMs);
                break;
            case FaultKind::LoseAnswers:
                // Parsing keeps every at 1 or more, so number - 1 never wraps; every=3 passes 2.
                faults.loseAnswer = CommandFault{f.command, f.number - 1, 1};
                break;
            case FaultKind::BadChecksum:
                faults.corruptChecksum = CommandFault{Command::ReadFlashChecksum, 0, kForever};
                break;
            case FaultKind::EraseFails:
                faults.failingErase = FailingErase{f.number, f.how, f.times};
                break;
            case FaultKind::NeverReady:
                faults.statusNeverReady = true;
                break;
            case FaultKind::SlowFlash:
                faults.delayMs = f.number;
                faults.delayCommand = f.command;
                break;
            case FaultKind::NoComeback:
                faults.staysAwayAfterReset = true;
                break;
            case FaultKind::OtherRelease:
                faults.otherReleaseAfterReset = true;
                break;
            case FaultKind::UnplugAtPercent:
                break;  // set once the size of the write is known
        }
    }
    return faults;
}

void FaultPlan::Apply() {
    // With no faults for this projector, the faults it already has are left alone.
    if (!mine_.empty()) {
        projector_.SetFaults(Base());
    }
}

void FaultPlan::Command(const LoggedCommand& command) {
    if (percent_ && command.command == sim::Command::SetSize && command.executed) {
        const uint32_t size = projector_.Range().size;
        // Both divisions round up. A size of 1000 gives (1000 + 55) / 56 = 18 blocks, and 50 %
        // gives (900 + 99) / 100 = 9. Both 0 % and an empty range give block 1. The sum is done in
        // 64 bits so a size near 2^32 cannot wrap.
        const uint64_t blocks = (uint64_t{size} + kBlockBytes - 1) / kBlockBytes;
        const auto block =
            static_cast<uint32_t>(std::max<uint64_t>(1, (blocks * percent_->number + 99) / 100));
        Faults faults = Base();
        faults.detachDuringWrite = Unplug(block, percent_->backMs);
        projector_.SetFaults(faults);
        return;
    }
    // Counts commands whether or not they were executed; the SetSize handled above is not counted.
    if (rate_ && (!rate_->command || *rate_->command == command.command)) {
        std::lock_guard lock(mutex_);
        if (++matching_ >= rate_->number) {
            // That one lost its answer; the count starts again for the next.
            matching_ = 0;
            projector_.SetFaults(Base());
        }
    }
}

bool NamesAProjector(const FaultOption& fault, const std::vector<std::string>& serials,
                     const std::vector<std::string>& portPaths) {
    return fault.who.empty() ||
           std::find(serials.begin(), serials.end(), fault.who) != serials.end() ||
           std::find(portPaths.begin(), portPaths.end(), fault.who) != portPaths.end();
}

}  // namespace sim::cli
