#pragma once
// The checks that refuse a job whose data cannot go to the projector, before the first
// erase command: at the start, against what the projector told in its application (its
// model and logo address) and every supported flash chip; and once the bootloader has
// named the flash chip, against that chip.
#include <cstdint>
#include <optional>

#include "domain/flash/FlashFit.h"
#include "job/Engine.h"

namespace job {

std::optional<flash::Unfit> UnfitAtStart(const Request& request);
std::optional<flash::Unfit> UnfitForChip(const Request& request, uint16_t deviceCode);

}  // namespace job
