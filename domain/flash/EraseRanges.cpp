#include "domain/flash/EraseRanges.h"

#include <array>

namespace flash {
namespace {

struct ChipRow {
    uint16_t deviceCode;
    int top;
    int firstSkipped;  // the first sector at or after the boot area
};

// For 0x2016 all sectors are 64 KiB: sparing the boot area spares sector 0 as a whole.
constexpr std::array<ChipRow, 3> kChips = {{
    {0x2249, 34, 1},
    {0x22A8, 70, 2},
    {0x2016, 63, 1},
}};

}  // namespace

std::optional<ChipSectors> FirmwareSectors(uint16_t deviceCode, bool skipBoot) {
    for (const ChipRow& row : kChips) {
        if (row.deviceCode == deviceCode) {
            return ChipSectors{row.top, skipBoot ? row.firstSkipped : 0};
        }
    }
    return std::nullopt;
}

LogoSectorsResult LogoSectors(const ChipSectors& chip, uint32_t logoOffset, uint32_t total,
                              const SectorStartLookup& sectorStart) {
    const auto failedAt = [](int index) {
        return LogoSectorsResult{LogoSearch::LookupFailed, {0, 0}, index};
    };
    int first = -1;
    for (int i = chip.first; i < chip.top; ++i) {
        const std::optional<uint32_t> start = sectorStart(i);
        if (!start) {
            return failedAt(i);
        }
        if (*start == logoOffset) {
            first = i;
            break;
        }
    }
    if (first <= 0) {
        return {};
    }
    // The end is computed without 32-bit wrap-around, so a logo that would run past the
    // address space never looks short.
    const uint64_t end = static_cast<uint64_t>(logoOffset) + total;
    int last = chip.top;
    for (int k = first; k < chip.top; ++k) {
        const std::optional<uint32_t> start = sectorStart(k);
        if (!start) {
            return failedAt(k);
        }
        if (*start > end) {
            last = k;
            break;
        }
    }
    return {LogoSearch::Found, {first, last}, -1};
}

}  // namespace flash
