#pragma once
// `--fault WHAT[@WHO]` of ostrel-sim: the virtual projector's faults from the command
// line. WHAT is a fault name with settings, "NAME" or "NAME:KEY=VALUE,KEY=VALUE";
// WHO is a projector's serial string or port path (none: every projector).
//
//   unplug:block=N[,back=MS]        leaves the bus when the N-th block of a write
//   unplug:percent=P[,back=MS]      arrives (or P % of the blocks of the range the
//                                   host set up); back after MS ms, else stays away
//   lose-answers:every=N[,command=C]  the answer to every N-th command (of C) is lost
//   bad-checksum                    the checksum the projector reports arrives damaged
//   erase-fails:sector=S[,how=not-ready|no-answer][,times=N]
//                                   erasing sector S (from 0) fails, N times or always
//   never-ready                     the bootloader's status never reads ready
//   slow-flash:ms=MS[,command=C]    each answer (of C) comes MS ms late
//   no-comeback                     told to leave its bootloader, it never comes back
//   other-release                   after leaving its bootloader it answers a release one
//                                   revision later than its flash's firmware
#include <cstdint>
#include <optional>
#include <string>

#include "sim/Command.h"
#include "sim/Faults.h"

namespace sim::cli {

enum class FaultKind {
    UnplugAtBlock,
    UnplugAtPercent,
    LoseAnswers,
    BadChecksum,
    EraseFails,
    NeverReady,
    SlowFlash,
    NoComeback,
    OtherRelease,
};

struct FaultOption {
    FaultKind kind = FaultKind::NeverReady;
    std::string who;      // serial or port path; empty: every projector
    uint32_t number = 0;  // block, percent, every, sector or ms (by kind)
    std::optional<uint32_t> backMs;
    std::optional<Command> command;
    EraseFailure how = EraseFailure::StatusNotReady;
    uint32_t times = kForever;
};

// Nothing, with a message in `error`, for an unknown fault, setting or value.
std::optional<FaultOption> ParseFault(const std::string& text, std::string& error);

// The --help lines about --fault.
const char* FaultHelp();

}  // namespace sim::cli
