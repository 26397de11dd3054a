#pragma once
// The release record of the firmware a flash chip holds, found the way the programs
// find it in an image file: through the flash table of the layout of the projector
// model. A projector reports the release of the firmware in its flash.
#include <array>
#include <cstdint>
#include <optional>

#include "sim/Flash.h"

namespace sim {

// The record (year - 2000, month, day, revision), or nothing when the flash holds no
// image that passes the check (erased flash, a half-written image, random contents).
std::optional<std::array<uint8_t, 4>> FirmwareRelease(const FlashMemory& flash, bool model7616);

}  // namespace sim
