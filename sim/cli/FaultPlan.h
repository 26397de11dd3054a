#pragma once
// The --fault options that apply to one virtual projector, set on it and kept going:
// most are plain model faults set once; two need the projector's commands watched.
// An unplug at a percentage becomes an unplug at a block once the host has set up the
// size of its write; lost answers at a rate lose one answer, then are set again.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/Projector.h"
#include "sim/cli/FaultOption.h"

namespace sim::cli {

// How many bytes the host writes per WriteFlashBlock.
inline constexpr uint32_t kBlockBytes = 56;

class FaultPlan {
  public:
    // The faults of `all` meant for this projector (by serial or port path).
    FaultPlan(Projector& projector, const std::vector<FaultOption>& all, const std::string& serial,
              const std::string& portPath);

    // False, with the reason, when the faults cannot go together on one projector.
    bool Valid(std::string& error) const;
    bool Empty() const { return mine_.empty(); }
    // Sets the faults on the projector (before it is plugged in).
    void Apply();
    // From the projector's command observer.
    void Command(const LoggedCommand& command);

  private:
    Faults Base() const;

    Projector& projector_;
    std::vector<FaultOption> mine_;
    std::optional<FaultOption> percent_;
    std::optional<FaultOption> rate_;
    std::mutex mutex_;
    uint32_t matching_ = 0;  // commands of the rate's kind since it was last set
};

// The WHO of a fault names no projector (for a message at start).
bool NamesAProjector(const FaultOption& fault, const std::vector<std::string>& serials,
                     const std::vector<std::string>& portPaths);

}  // namespace sim::cli
