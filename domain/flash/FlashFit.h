#pragma once
// Whether a job's data can go to the projector at all, decided before anything is erased:
// a firmware image must have the flash layout of the projector's model and fit its flash
// chip; a logo must begin exactly at a flash sector the logo erase may take and end
// inside the flash. The chip is known only once the projector runs its bootloader, so
// each check of the chip also comes in a form that holds against every supported chip:
// data that fits none is refused before the projector is touched.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "domain/firmware/FirmwareImage.h"

namespace flash {

// Why the data cannot go to the projector, as a message box says it.
struct Unfit {
    std::string text;
    std::string caption;
};

// The bytes of a supported flash chip; nothing for another device code.
std::optional<uint32_t> ChipSize(uint16_t deviceCode);
// The largest flash of any supported chip.
uint32_t LargestChipSize();

// A firmware image checked for the flash layout of the projector's model.
std::optional<Unfit> LayoutUnfit(firmware::ImageSource& image, bool model7616);
std::optional<Unfit> LayoutUnfit(const uint8_t* image, size_t size, bool model7616);

// A firmware image of `imageSize` bytes, written from flash offset 0 (the boot area,
// when spared, is not written but still counts: file offset N is flash offset N).
std::optional<Unfit> FirmwareUnfit(uint64_t imageSize, uint16_t deviceCode);
std::optional<Unfit> FirmwareUnfitForAnyChip(uint64_t imageSize);

// A logo of `size` bytes at flash offset `logoOffset` (its device address less the flash
// window base). `skipBoot` moves the lowest sector the logo erase searches, as it does
// for the erase itself.
std::optional<Unfit> LogoUnfit(uint32_t logoOffset, uint64_t size, uint16_t deviceCode,
                               bool skipBoot);
std::optional<Unfit> LogoUnfitForAnyChip(uint32_t logoOffset, uint64_t size, bool skipBoot);

}  // namespace flash
