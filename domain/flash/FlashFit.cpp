/*
 * Decides, before anything is erased, whether a firmware image or a logo can go to the projector,
 * returning a message and caption or nothing. Chip sizes come from a table keyed by device code.
 * The logo start check runs EraseRanges' LogoSectors over lnk::SectorTable, so it accepts the
 * offsets the logo erase itself would find. Each per-chip check has an any-chip form for use
 * before the chip is known: a firmware image is measured against the largest chip, and a logo
 * passes if any listed chip accepts it. An unknown device code yields no Unfit, leaving the report
 * to the erase.
 */
#include "domain/flash/FlashFit.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "domain/firmware/FileImageSource.h"
#include "domain/firmware/FirmwareImage.h"
#include "domain/flash/EraseRanges.h"
#include "link/FlashSectors.h"

namespace flash {
namespace {

struct ChipSizeRow {
    uint16_t deviceCode;
    uint32_t size;
};

// LargestChipSize derives 0x400000 from these rows.
constexpr std::array<ChipSizeRow, 3> kChipSizes = {{
    {lnk::kFlash2249, 0x200000},
    {lnk::kFlash22A8, 0x400000},
    {lnk::kFlash2016, 0x400000},
}};

constexpr const char* kLogoCaption = "Invalid logo address";

std::string Hex(uint64_t value) {
    char text[24];
    // For example, 0x180000 prints as "0x180000". The buffer holds "0x", 16 hex digits and the
    // terminator.
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// The logo's first sector exists on the chip (searched as the logo erase searches).
bool StartsAtSector(uint32_t logoOffset, uint16_t deviceCode, bool skipBoot) {
    // skipBoot raises the lowest sector searched, exactly as it does for the erase.
    const std::optional<ChipSectors> chip = FirmwareSectors(deviceCode, skipBoot);
    if (!chip) {
        return false;
    }
    const auto table = lnk::SectorTable(deviceCode);
    const LogoSectorsResult found =
        LogoSectors(*chip, logoOffset, 0, [&table](int index) -> std::optional<uint32_t> {
            return table[static_cast<size_t>(index)];
        });
    // Found means some sector from chip.first up to, but not including, top starts exactly at
    // logoOffset, and that sector is not sector 0.
    return found.outcome == LogoSearch::Found;
}

bool EndsInside(uint32_t logoOffset, uint64_t size, uint32_t chipSize) {
    // The sum is widened to 64 bits, so it cannot wrap. For example, 0x180000 + 0x280000 =
    // 0x400000 still fits a 0x400000-byte chip exactly.
    return uint64_t{logoOffset} + size <= chipSize;
}

Unfit NotAtSector(uint32_t logoOffset, const std::string& where) {
    return {"The logo's address (flash offset " + Hex(logoOffset) +
                ") is not at the start of a flash sector the logo may take on " + where +
                ": the logo cannot be flashed there.",
            kLogoCaption};
}

// `whose`: "the projector's flash (chip 2249," or "the flash of every projector model (at
// most"; the size and the closing parenthesis follow.
Unfit PastTheEnd(uint32_t logoOffset, uint64_t size, uint32_t chipSize, const std::string& whose) {
    return {"The logo (" + Hex(size) + " bytes at flash offset " + Hex(logoOffset) +
                ") runs past the end of " + whose + " " + Hex(chipSize) + " bytes).",
            kLogoCaption};
}

Unfit TooLarge(uint64_t imageSize, uint32_t chipSize, const std::string& whose) {
    return {"The image (" + Hex(imageSize) + " bytes) is larger than " + whose + " " +
                Hex(chipSize) + " bytes): it cannot be flashed.",
            "Image size"};
}

std::string ChipWords(uint16_t deviceCode) {
    char text[48];
    // For example, 0x22A8 gives "the projector's flash (chip 22A8,". PastTheEnd and TooLarge
    // append the size and the closing parenthesis.
    std::snprintf(text, sizeof text, "the projector's flash (chip %04X,", deviceCode);
    return text;
}

constexpr const char* kEveryChip = "the flash of every projector model (at most";

}  // namespace

std::optional<uint32_t> ChipSize(uint16_t deviceCode) {
    for (const ChipSizeRow& row : kChipSizes) {
        if (row.deviceCode == deviceCode) {
            return row.size;
        }
    }
    return std::nullopt;
}

uint32_t LargestChipSize() {
    uint32_t largest = 0;
    for (const ChipSizeRow& row : kChipSizes) {
        largest = std::max(largest, row.size);
    }
    return largest;
}

std::optional<Unfit> LayoutUnfit(const uint8_t* image, size_t size, bool model7616) {
    firmware::MemoryImageSource source(image, size);
    return LayoutUnfit(source, model7616);
}

std::optional<Unfit> LayoutUnfit(firmware::ImageSource& image, bool model7616) {
    // Each model is checked with a fresh state, so the two checks do not share results.
    const auto validFor = [&image](bool model) {
        firmware::ImageCheckState state;
        firmware::CheckImage(image, model, state);
        return state.imageValid;
    };
    if (validFor(model7616)) {
        return std::nullopt;
    }
    // The image fits the projector's layout, or neither layout, or only the other one, and each
    // case gives its own message.
    if (!validFor(!model7616)) {
        return Unfit{"Invalid firmware signature!", "IMG error"};
    }
    return Unfit{model7616 ? "The image has the flash layout of the other models (layout 1); "
                             "the projector is a 0x7616 one (layout 2): it cannot be flashed."
                           : "The image has the flash layout of the 0x7616 model (layout 2); "
                             "the projector is another model (layout 1): it cannot be flashed.",
                 "IMG error"};
}

std::optional<Unfit> FirmwareUnfit(uint64_t imageSize, uint16_t deviceCode) {
    const std::optional<uint32_t> chipSize = ChipSize(deviceCode);
    // An image exactly as large as the chip fits.
    if (!chipSize || imageSize <= *chipSize) {
        return std::nullopt;  // an unknown chip is the erase's to report
    }
    return TooLarge(imageSize, *chipSize, ChipWords(deviceCode));
}

std::optional<Unfit> FirmwareUnfitForAnyChip(uint64_t imageSize) {
    if (imageSize <= LargestChipSize()) {
        return std::nullopt;
    }
    return TooLarge(imageSize, LargestChipSize(), kEveryChip);
}

std::optional<Unfit> LogoUnfit(uint32_t logoOffset, uint64_t size, uint16_t deviceCode,
                               bool skipBoot) {
    const std::optional<uint32_t> chipSize = ChipSize(deviceCode);
    if (!chipSize) {
        return std::nullopt;  // an unknown chip is the erase's to report
    }
    // The start is checked before the end, so an offset that is off every sector reports as that,
    // even if the logo would also run past the end.
    if (!StartsAtSector(logoOffset, deviceCode, skipBoot)) {
        return NotAtSector(logoOffset, "the projector's flash");
    }
    if (!EndsInside(logoOffset, size, *chipSize)) {
        return PastTheEnd(logoOffset, size, *chipSize, ChipWords(deviceCode));
    }
    return std::nullopt;
}

std::optional<Unfit> LogoUnfitForAnyChip(uint32_t logoOffset, uint64_t size, bool skipBoot) {
    bool atSector = false;
    for (const ChipSizeRow& row : kChipSizes) {
        // Any single chip accepting the logo clears it.
        if (!LogoUnfit(logoOffset, size, row.deviceCode, skipBoot)) {
            return std::nullopt;
        }
        // atSector records whether the logo's start matched a sector on some chip. If so, the
        // failure on every chip must have been the end, which is reported against the largest
        // chip.
        atSector = atSector || StartsAtSector(logoOffset, row.deviceCode, skipBoot);
    }
    if (!atSector) {
        return NotAtSector(logoOffset, "any projector's flash");
    }
    return PastTheEnd(logoOffset, size, LargestChipSize(), kEveryChip);
}

}  // namespace flash
