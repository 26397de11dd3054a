#pragma once
// The checks a flash job makes before its first erase (domain/flash/FlashFit.h), made by
// `check` without a job: against the projector attached (its model, and its flash chip
// when it is in its bootloader, which names the chip) or, without one, against every
// supported chip.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/LogoTarget.h"
#include "cli/Output.h"
#include "domain/flash/FlashFit.h"

namespace cli {

struct CheckedProjector {
    std::string where;  // its port path
    bool model7616 = false;
    std::optional<uint16_t> chip;  // the flash chip's device code, known in its bootloader
};

// The projector `check` holds a file against: none with --model; else the one attached
// within the wait. One that was asked for by name (--device, --serial) and is not there,
// or one that is there but out of reach, is a Failure; no projector at all, or several
// and none chosen, is nothing.
std::optional<CheckedProjector> ProjectorForCheck(const LogoOptions& options, const Output& output);

// A firmware image whose layout is the model's, against the chip or every chip.
std::optional<flash::Unfit> ImageUnfit(uint64_t imageSize, std::optional<uint16_t> chip);
// An encoded logo at the target's logo address, against every chip.
std::optional<flash::Unfit> LogoUnfit(const LogoTarget& target, size_t encodedSize);

// {"projector": port or null, "flash_chip": "22A8" or null, "fits": bool,
//  "refusal": text or null}
Json FitDocument(const std::optional<CheckedProjector>& projector,
                 const std::optional<flash::Unfit>& unfit);

}  // namespace cli
