/*
 * Turns one --fault argument into a FaultOption. ParseFault splits off the target after the first
 * '@' and the settings after the first ':', then SplitSettings makes a key-value map. The name
 * picks a row of Kinds, whose key lists reject missing and unknown keys. Fill then converts the
 * values, checking each number's range.
 */
#include "sim/cli/FaultOption.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <vector>

namespace sim::cli {
namespace {

using Settings = std::map<std::string, std::string>;

// One fault name's rule: the keys that must appear and those that may; ParseFault refuses any
// other key.
struct KindRule {
    const char* name;
    FaultKind kind;
    std::vector<std::string> required;
    std::vector<std::string> optional;
};

const std::vector<KindRule>& Kinds() {
    static const std::vector<KindRule> kinds = {
        {"unplug", FaultKind::UnplugAtBlock, {}, {"block", "percent", "back"}},
        {"lose-answers", FaultKind::LoseAnswers, {"every"}, {"command"}},
        {"bad-checksum", FaultKind::BadChecksum, {}, {}},
        {"erase-fails", FaultKind::EraseFails, {"sector"}, {"how", "times"}},
        {"never-ready", FaultKind::NeverReady, {}, {}},
        {"slow-flash", FaultKind::SlowFlash, {"ms"}, {"command"}},
        {"no-comeback", FaultKind::NoComeback, {}, {}},
        {"other-release", FaultKind::OtherRelease, {}, {}},
    };
    return kinds;
}

// Only a full run of decimal digits parses. "12a" fails the end check, "-1" and " 5" fail in
// from_chars, and a value above the uint32_t range gives result_out_of_range.
std::optional<uint32_t> Decimal(const std::string& text) {
    uint32_t value = 0;
    const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || code != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<Command> CommandNamed(const std::string& name) {
    // Tries each enum value from 0 through Command::Malformed and needs an exact match with the
    // name CommandName gives.
    for (int c = 0; c <= static_cast<int>(Command::Malformed); ++c) {
        if (name == CommandName(static_cast<Command>(c))) {
            return static_cast<Command>(c);
        }
    }
    return std::nullopt;
}

bool SplitSettings(const std::string& text, Settings& settings) {
    size_t start = 0;
    // The <= lets a final empty item be seen, so "every=3," fails. For "every=3,command=X" the
    // items are "every=3" (comma at 7) and "command=X" (no comma, so it ends at 17); then start is
    // 18 and the loop stops.
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        const size_t equals = item.find('=');
        // Refused: an item without '=', an empty key, or a key already seen. An empty value passes
        // here and fails later in Decimal.
        if (equals == std::string::npos || equals == 0 ||
            !settings.emplace(item.substr(0, equals), item.substr(equals + 1)).second) {
            return false;
        }
        start = comma + 1;
    }
    return true;
}

// A number setting: within [low, high].
bool Number(const Settings& s, const char* key, uint32_t low, uint32_t high, uint32_t& out) {
    const auto found = s.find(key);
    // An absent key leaves out unchanged, so the FaultOption defaults stand; for example, times
    // stays kForever.
    if (found == s.end()) {
        return true;
    }
    const auto value = Decimal(found->second);
    if (!value || *value < low || *value > high) {
        return false;
    }
    out = *value;
    return true;
}

bool Fill(FaultOption& f, const Settings& s) {
    if (auto found = s.find("command"); found != s.end()) {
        f.command = CommandNamed(found->second);
        if (!f.command) {
            return false;
        }
    }
    if (auto found = s.find("how"); found != s.end()) {
        if (found->second != "not-ready" && found->second != "no-answer") {
            return false;
        }
        f.how =
            found->second == "no-answer" ? EraseFailure::NoAnswer : EraseFailure::StatusNotReady;
    }
    uint32_t back = 0;
    if (s.count("back") != 0) {
        if (!Number(s, "back", 0, 600000, back)) {
            return false;
        }
        f.backMs = back;
    }
    switch (f.kind) {
        case FaultKind::UnplugAtBlock:
            // Exactly one of block and percent is allowed; neither or both is refused.
            if (s.count("block") + s.count("percent") != 1) {
                return false;
            }
            if (s.count("percent") != 0) {
                f.kind = FaultKind::UnplugAtPercent;
                // The percent is stored as it is; FaultPlan turns it into a block once the host
                // sets up a size.
                return Number(s, "percent", 0, 100, f.number);
            }
            // Block and every run from 1 to kForever - 1, while times may reach kForever itself.
            return Number(s, "block", 1, kForever - 1, f.number);
        case FaultKind::LoseAnswers:
            return Number(s, "every", 1, kForever - 1, f.number);
        case FaultKind::EraseFails:
            return Number(s, "sector", 0, 4096, f.number) &&
                   Number(s, "times", 1, kForever, f.times);
        case FaultKind::SlowFlash:
            return Number(s, "ms", 1, 600000, f.number);
        default:
            return true;
    }
}

}  // namespace

std::optional<FaultOption> ParseFault(const std::string& text, std::string& error) {
    // Set first and cleared only on success, so every nullopt return leaves this message.
    error = "bad value for --fault: " + text + " (see --help)";
    std::string what = text;
    FaultOption fault;
    // In "slow-flash:ms=50@P1", who becomes "P1" and what becomes "slow-flash:ms=50"; "x@" is
    // refused for its empty target.
    if (const size_t at = what.find('@'); at != std::string::npos) {
        fault.who = what.substr(at + 1);
        what.resize(at);
        if (fault.who.empty()) {
            return std::nullopt;
        }
    }
    const size_t colon = what.find(':');
    // With no ':', substr takes the whole text as the name and the settings stay empty.
    const std::string name = what.substr(0, colon);
    Settings settings;
    if (colon != std::string::npos && !SplitSettings(what.substr(colon + 1), settings)) {
        return std::nullopt;
    }
    for (const KindRule& rule : Kinds()) {
        if (name != rule.name) {
            continue;
        }
        for (const auto& key : rule.required) {
            if (settings.count(key) == 0) {
                return std::nullopt;
            }
        }
        for (const auto& [key, value] : settings) {
            const bool known =
                std::find(rule.required.begin(), rule.required.end(), key) != rule.required.end() ||
                std::find(rule.optional.begin(), rule.optional.end(), key) != rule.optional.end();
            if (!known) {
                return std::nullopt;
            }
        }
        fault.kind = rule.kind;
        if (!Fill(fault, settings)) {
            return std::nullopt;
        }
        error.clear();
        return fault;
    }
    return std::nullopt;
}

// Returns a string literal, which lasts for the whole program.
const char* FaultHelp() {
    return R"(Faults (--fault WHAT[@WHO], repeatable; WHO is a projector's serial or port
path, none means every projector; numbers are decimal, times in milliseconds):
  unplug:block=N[,back=MS]   leave the bus when the N-th block of a write arrives
                             (counted from the start of the run); come back after
                             MS, else stay away until ostrel-sim restarts
  unplug:percent=P[,back=MS] the same at P percent of the blocks of the range the
                             host sets up (SetSize), counted from there
  lose-answers:every=N[,command=C]
                             the answer to every N-th command (of command C, e.g.
                             WriteFlashBlock) is lost; the command takes effect
  bad-checksum               the answer carrying the flash checksum arrives with a
                             damaged frame checksum
  erase-fails:sector=S[,how=not-ready|no-answer][,times=N]
                             erasing sector S (from 0) fails: the status stays
                             not ready (default), or the erase gets no answer;
                             N times, then it works (default: always)
  never-ready                the bootloader's status word never reads ready
  slow-flash:ms=MS[,command=C]
                             every answer (of command C only) comes MS late
  no-comeback                told to leave its bootloader, the projector leaves the
                             bus and does not come back
  other-release              once it has left its bootloader, the projector answers
                             a release one revision later than its flash's firmware
  Only one of unplug and lose-answers per projector.
)";
}

}  // namespace sim::cli
