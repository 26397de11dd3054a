#pragma once
// Which flash sectors a job erases. Erases run from the highest index down to the lowest.
#include <cstdint>
#include <functional>
#include <optional>

namespace flash {

// The sectors a chip offers to erasing: `top` is its last sector, `first` the lowest one
// to erase (above the boot area when that is spared).
struct ChipSectors {
    int top;
    int first;
};

// The firmware erase: every sector from top down to first. Nothing for an unknown chip.
std::optional<ChipSectors> FirmwareSectors(uint16_t deviceCode, bool skipBoot);

// The logo erase: sectors `last` down to `first`.
struct LogoSpan {
    int first;
    int last;
};

enum class LogoSearch {
    Found,          // `span` holds the sectors
    NotAtBoundary,  // no searched sector starts at the logo offset
    LookupFailed,   // the start of sector `failedSector` could not be read
};

struct LogoSectorsResult {
    LogoSearch outcome = LogoSearch::NotAtBoundary;
    LogoSpan span{0, 0};
    int failedSector = -1;
};

// A sector's start offset by index; nothing when the lookup failed.
using SectorStartLookup = std::function<std::optional<uint32_t>(int)>;

// Finds the logo's sectors: its first sector starts exactly at the logo offset (searched
// from the chip's first sector up to, not including, the top one, and never sector 0);
// the last is the first sector after it that starts beyond the logo's end, or the top
// sector. A failed lookup ends the search at once: taken as an offset it would move the
// start or widen the erase over data that is not the logo's.
LogoSectorsResult LogoSectors(const ChipSectors& chip, uint32_t logoOffset, uint32_t total,
                              const SectorStartLookup& sectorStart);

}  // namespace flash
