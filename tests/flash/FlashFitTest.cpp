/*
 * Checks the flash-fit rules table by table: chip sizes by chip code, firmware sizes against one
 * chip or every chip, logo offsets and lengths against sector starts and the chip's end, and image
 * layouts against the model. Each row names its case. It calls the one-chip or any-chip function
 * depending on whether the row carries a chip, and hands the verdict to ExpectVerdict, which
 * checks that a refusal quotes the expected words and carries a caption.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "domain/firmware/SampleImage.h"
#include "domain/flash/FlashFit.h"

namespace flash {
namespace {

// Chip codes as the fit functions take them; the sizes noted beside them are what ChipSize is
// checked to return below.
constexpr uint16_t k2249 = 0x2249;  // 2 MB
constexpr uint16_t k22A8 = 0x22A8;  // 4 MB, 8 KB sectors first
constexpr uint16_t k2016 = 0x2016;  // 4 MB

// What a refusal must say, or nothing for data that fits.
void ExpectVerdict(const std::optional<Unfit>& unfit, const char* says, const std::string& name) {
    // A null expectation means the data must fit. A fatal ASSERT in this helper returns only from
    // the helper, so the caller's loop goes on to the next row.
    if (says == nullptr) {
        EXPECT_FALSE(unfit) << name << ": " << unfit->text;
        return;
    }
    ASSERT_TRUE(unfit) << name;
    // Only a substring is checked, so rows quote a telling part of the refusal rather than its
    // whole text.
    EXPECT_NE(unfit->text.find(says), std::string::npos) << name << ": " << unfit->text;
    EXPECT_FALSE(unfit->caption.empty()) << name;
}

TEST(FlashFit, ChipSizes) {
    EXPECT_EQ(ChipSize(k2249), 0x200000u);
    EXPECT_EQ(ChipSize(k22A8), 0x400000u);
    EXPECT_EQ(ChipSize(k2016), 0x400000u);
    // A code not in the table gives an empty optional instead of a size.
    EXPECT_FALSE(ChipSize(0x1234));
    EXPECT_EQ(LargestChipSize(), 0x400000u);
}

TEST(FlashFit, FirmwareLargerThanTheChipIsRefused) {
    const struct {
        const char* name;
        uint64_t size;
        std::optional<uint16_t> chip;  // none: against every chip
        const char* says;
    } rows[] = {
        {"fills the 2 MB chip", 0x200000, k2249, nullptr},
        {"a byte over the 2 MB chip", 0x200001, k2249,
         "larger than the projector's flash (chip 2249,"},
        {"fills a 4 MB chip", 0x400000, k22A8, nullptr},
        {"twice a 4 MB chip", 0x800000, k2016, "(0x800000 bytes) is larger"},
        {"an unknown chip is the erase's to report", 0x800000, 0x1234, nullptr},
        {"fits some chip", 0x400000, std::nullopt, nullptr},
        {"fits no chip", 0x400001, std::nullopt, "the flash of every projector model"},
    };
    // Worked bounds: 0x200000 exactly fills the 2 MB chip and passes, while 0x200001 is refused.
    // Against every chip the limit is the largest, 0x400000, so 0x400001 is refused. An unknown
    // chip gives no verdict here.
    for (const auto& row : rows) {
        ExpectVerdict(
            row.chip ? FirmwareUnfit(row.size, *row.chip) : FirmwareUnfitForAnyChip(row.size),
            row.says, row.name);
    }
}

TEST(FlashFit, LogoMustStartAtASectorTheEraseTakesAndEndInsideTheFlash) {
    constexpr const char* kNotAtSector = "not at the start of a flash sector";
    constexpr const char* kPastTheEnd = "runs past the end";
    const struct {
        const char* name;
        uint32_t offset;
        uint64_t size;
        std::optional<uint16_t> chip;  // none: against every chip
        bool skipBoot;
        const char* says;
    } rows[] = {
        {"the usual logo area", 0x180000, 0x58000, k2249, false, nullptr},
        {"a byte off a sector start", 0x180001, 0x1000, k2249, false, kNotAtSector},
        {"the top sector is never searched", 0x1F0000, 0x1000, k2249, false, kNotAtSector},
        {"sector 0 holds the boot code", 0, 0x1000, k22A8, false, kNotAtSector},
        {"past the end of the 2 MB chip", 0x1E0000, 0x30000, k2249, false, kPastTheEnd},
        {"to the last byte of a 4 MB chip", 0x3E0000, 0x20000, k22A8, false, nullptr},
        {"a byte past a 4 MB chip", 0x3E0000, 0x20001, k22A8, false, kPastTheEnd},
        {"an 8 KB sector of the boot area", 0x2000, 0x1000, k22A8, false, nullptr},
        {"... not searched with the boot area spared", 0x2000, 0x1000, k22A8, true, kNotAtSector},
        {"beyond the 2 MB chip, inside a 4 MB one", 0x300000, 0x10000, std::nullopt, false,
         nullptr},
        {"an address no flash holds", 0x4000000, 0x1000, std::nullopt, false, kNotAtSector},
        {"the top sector of every 4 MB chip", 0x3F0000, 0x1000, std::nullopt, false, kNotAtSector},
        {"too long for every chip", 0x380000, 0x100000, std::nullopt, false, kPastTheEnd},
    };
    // The data may reach the chip's end but not pass it: 0x3E0000 + 0x20000 = 0x400000 fits a 4 MB
    // chip, while 0x1E0000 + 0x30000 = 0x210000 passes the 2 MB one. Sector 0 and the top sector
    // are refused as starts. The 8 KB sector at 0x2000 is accepted only when the boot area is not
    // spared.
    for (const auto& row : rows) {
        ExpectVerdict(row.chip ? LogoUnfit(row.offset, row.size, *row.chip, row.skipBoot)
                               : LogoUnfitForAnyChip(row.offset, row.size, row.skipBoot),
                      row.says, row.name);
    }
}

TEST(FlashFit, ImageLayoutMustBeTheModels) {
    firmware::SampleImageSpec spec;
    spec.size = 0x8000;
    // Layout 1 is the sample builder's default; setting model7616 on the same spec gives the
    // layout 2 image.
    const std::vector<uint8_t> layout1 = firmware::MakeSampleImage(spec);
    spec.model7616 = true;
    const std::vector<uint8_t> layout2 = firmware::MakeSampleImage(spec);
    const std::vector<uint8_t> noise(0x8000, 0x5A);
    const std::vector<uint8_t> nothing;
    const struct {
        const char* name;
        const std::vector<uint8_t>& image;
        bool model7616;
        const char* says;
    } rows[] = {
        {"layout 1 on another model", layout1, false, nullptr},
        {"layout 2 on a 0x7616", layout2, true, nullptr},
        {"layout 1 on a 0x7616", layout1, true, "layout 1"},
        {"layout 2 on another model", layout2, false, "layout 2"},
        {"no layout at all", noise, false, "Invalid firmware signature!"},
        {"nothing", nothing, true, "Invalid firmware signature!"},
    };
    // A layout that does not match the model is refused with its layout number. Bytes with no
    // layout, the empty buffer included, get the signature message whatever the model flag says.
    for (const auto& row : rows) {
        ExpectVerdict(LayoutUnfit(row.image.data(), row.image.size(), row.model7616), row.says,
                      row.name);
    }
}

}  // namespace
}  // namespace flash
