/*
 * Builds firmware images byte by byte in memory for two layouts and runs them through CheckImage
 * and DiagnoseImage via MemoryImageSource. The tests check the release each image yields, the
 * fault each broken image is refused with, and which stored flash tables a check leaves untouched.
 * The release is a packed 32-bit word of year after 2000, month, day and a revision shown as a
 * letter from A. Further tests cover its date validation, formatting and comparison, reading
 * through FileImageSource, and the generated sample image.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "domain/firmware/FileImageSource.h"
#include "domain/firmware/FirmwareImage.h"
#include "domain/firmware/SampleImage.h"

namespace firmware {
namespace {

// Writes value little-endian, growing the image first when offset + 4 lies past its end, so a
// record can be placed beyond the initial size.
void PutLe32(std::vector<uint8_t>& image, size_t offset, uint32_t value) {
    if (image.size() < offset + 4) {
        image.resize(offset + 4);
    }
    for (int i = 0; i < 4; ++i) {
        image[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// A layout-1 image: table at 0x4000, application code at 0x8000, release at 0x9000.
std::vector<uint8_t> Layout1Image() {
    // The table's word at +4 is the application code address, which must itself carry the
    // signature, and its word at +0x70 points at the release. Addresses are kFlashBase plus the
    // file offset.
    std::vector<uint8_t> image(0xA000, 0xFF);
    PutLe32(image, 0x4000, kFtSignature);
    PutLe32(image, 0x4004, kFlashBase + 0x8000);
    PutLe32(image, 0x4008, kFlashBase);
    PutLe32(image, 0x4070, kFlashBase + 0x9000);
    PutLe32(image, 0x8000, kFtSignature);
    // The release bytes read first byte most significant: 7, 3, 1, 2 give 0x07030102, shown as
    // 2007/03/01C.
    const uint8_t release[] = {7, 3, 1, 2};
    std::copy(std::begin(release), std::end(release), image.begin() + 0x9000);
    return image;
}

// A layout-2 image: header at 0, table at 0x100, release at 0x400.
std::vector<uint8_t> Layout2Image() {
    // Addresses here are kFlashBase7616 plus the file offset: the header's word at 0x14 points at
    // the table, and the table's word at +0xE4 at the release.
    std::vector<uint8_t> image(0x800, 0);
    PutLe32(image, 0x00, kHeaderSignature);
    PutLe32(image, 0x14, kFlashBase7616 + 0x100);
    PutLe32(image, 0x100, kFtSignature);
    PutLe32(image, 0x100 + 0xE4, kFlashBase7616 + 0x400);
    const uint8_t release[] = {9, 12, 31, 0};
    std::copy(std::begin(release), std::end(release), image.begin() + 0x400);
    return image;
}

// Runs a full check and returns only whether the image was accepted; the rest of the outcome stays
// in state for the caller.
bool Check(const std::vector<uint8_t>& image, bool model7616, ImageCheckState& state) {
    MemoryImageSource source(image.data(), image.size());
    CheckImage(source, model7616, state);
    return state.imageValid;
}

TEST(ImageCheck, ValidImagesOfBothLayoutsGiveTheirRelease) {
    ImageCheckState state;
    EXPECT_TRUE(Check(Layout1Image(), false, state));
    EXPECT_EQ(state.imageRelease, 0x07030102u);
    EXPECT_EQ(FormatRelease(state.imageRelease), "2007/03/01C");
    EXPECT_EQ(DecodeFlashTable(state.table1).appCode, kFlashBase + 0x8000);

    const auto table1 = state.table1;
    EXPECT_TRUE(Check(Layout2Image(), true, state));
    EXPECT_EQ(FormatRelease(state.imageRelease), "2009/12/31A");
    EXPECT_EQ(state.table1, table1) << "a layout-2 check leaves the layout-1 copy alone";
}

// Each refusal names its own fault; the release of an earlier check is kept.
TEST(ImageCheck, RefusedImagesSayWhy) {
    struct Case {
        const char* name;
        bool model7616;
        std::vector<uint8_t> image;
        ImageFault fault;
    };
    auto badTable = Layout1Image();
    badTable[0x4000] = 0x66;
    auto badApp = Layout1Image();
    badApp[0x8003] = 0x00;
    auto appOutside = Layout1Image();
    PutLe32(appOutside, 0x4004, kFlashBase + 0x20000);
    auto badHeader = Layout2Image();
    badHeader[0] = 0x79;
    auto badTable2 = Layout2Image();
    badTable2[0x100] = 0;
    auto releaseOutside = Layout1Image();
    PutLe32(releaseOutside, 0x4070, kFlashBase + 0x10000);
    auto releaseOutside2 = Layout2Image();
    PutLe32(releaseOutside2, 0x100 + 0xE4, kFlashBase7616 + 0x7FE);  // half of it inside
    auto tableWraps = Layout2Image();
    PutLe32(tableWraps, 0x14, 0x10);  // below the window base: wraps to a huge offset
    auto cutInTable = Layout1Image();
    // The cut falls inside the table, before the release pointer at 0x4070.
    cutInTable.resize(0x4050);
    // The layout-2 image is only 0x800 bytes long and ends well before a layout-1 table at 0x4000,
    // so read as layout 1 it counts as too short.
    const std::vector<Case> cases = {
        {"layout-1 table signature", false, badTable, ImageFault::NoFlashTable},
        {"application code signature", false, badApp, ImageFault::AppCodeSignature},
        {"application code past the end", false, appOutside, ImageFault::AppCodeOutside},
        {"layout-2 header signature", true, badHeader, ImageFault::NoHeader},
        {"layout-2 table signature", true, badTable2, ImageFault::NoFlashTable},
        {"release record past the end", false, releaseOutside, ImageFault::ReleaseOutside},
        {"layout-2 release record cut by the end", true, releaseOutside2,
         ImageFault::ReleaseOutside},
        {"table address below the window", true, tableWraps, ImageFault::TableOutside},
        {"empty file, layout 1", false, {}, ImageFault::TooShortForTable},
        {"empty file, layout 2", true, {}, ImageFault::TooShortForHeader},
        {"file ends inside the table", false, cutInTable, ImageFault::TooShortForTable},
        {"layout-2 image read as layout 1", false, Layout2Image(), ImageFault::TooShortForTable},
    };
    for (const auto& c : cases) {
        ImageCheckState state;
        // A release already in the state is preset; a refusal must not overwrite it.
        state.imageRelease = 0x01020304;
        EXPECT_FALSE(Check(c.image, c.model7616, state)) << c.name;
        EXPECT_EQ(state.fault, c.fault) << c.name << ": " << WordsOf(state.fault).name;
        EXPECT_EQ(state.imageRelease, 0x01020304u) << c.name << ": release kept";
    }
}

// An image of the other model's layout is told apart from one that is no image, and the
// tables of the layout not asked for stay as an earlier check left them.
TEST(ImageCheck, DiagnosisTellsTheOtherModelsLayout) {
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
        bool model7616;
        ImageFault fault;
    };
    const std::vector<Case> cases = {
        {"layout 1 for layout 1", Layout1Image(), false, ImageFault::None},
        {"layout 2 for layout 1", Layout2Image(), false, ImageFault::OtherLayout},
        {"layout 1 for layout 2", Layout1Image(), true, ImageFault::OtherLayout},
        {"noise for layout 1", std::vector<uint8_t>(0x5000, 0x5A), false, ImageFault::NoFlashTable},
        {"noise for layout 2", std::vector<uint8_t>(0x5000, 0x5A), true, ImageFault::NoHeader},
    };
    for (const auto& c : cases) {
        ImageCheckState state;
        // Each case starts from a valid layout-2 check, so table2 holds real contents to compare
        // against.
        ASSERT_TRUE(Check(Layout2Image(), true, state));
        const auto table2 = state.table2;
        MemoryImageSource source(c.image.data(), c.image.size());
        EXPECT_EQ(DiagnoseImage(source, c.model7616, state), c.fault) << c.name;
        EXPECT_EQ(state.imageValid, c.fault == ImageFault::None) << c.name;
        // Only requests for layout 1 must leave the layout-2 copy alone; a layout-2 request may
        // rewrite it.
        if (!c.model7616) {
            EXPECT_EQ(state.table2, table2) << c.name << ": layout-2 copy left alone";
        }
    }
    // Every fault has words of its own.
    for (int f = 0; f <= static_cast<int>(ImageFault::OtherLayout); ++f) {
        const ImageFaultWords& words = WordsOf(static_cast<ImageFault>(f));
        EXPECT_EQ(static_cast<int>(words.fault), f);
        EXPECT_GT(std::string(words.text).size(), 10u) << words.name;
    }
}

// A release record that is no date is told as such; its text stays as the record gives it.
TEST(ImageCheck, ReleaseDateProblems) {
    // Packed as year after 2000, month, day, revision: 0x630C1F19 is year 99, month 12, day 31,
    // revision 25, the letter Z. An empty problem text means the date is sound.
    const struct {
        uint32_t packed;
        const char* problem;
    } rows[] = {
        {0x07030102, ""},
        {0x08021D00, ""},  // 29 February of a leap year
        {0x630C1F19, ""},  // 2099/12/31Z
        {0x070D0100, "month 13"},
        {0x07000100, "month 0"},
        {0x07012000, "day 32 of month 1"},
        {0x07020000, "day 0 of month 2"},
        {0x07021D00, "day 29 of month 2"},  // 2007 is no leap year
        {0x07041F00, "day 31 of month 4"},
        {0x64010100, "year 2100 is past 2099"},
        {0x0701011A, "revision 26 is no letter A to Z"},
        {0xFFFFFFFF, "year 2255 is past 2099"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ReleaseDateProblem(row.packed), row.problem) << std::hex << row.packed;
    }
    EXPECT_EQ(FormatRelease(0x070D0100), "2007/13/01A") << "the raw text is kept";
}

TEST(ImageCheck, ShortReadNeverPassesOnAnEarlierTable) {
    ImageCheckState state;
    ASSERT_TRUE(Check(Layout1Image(), false, state));
    auto cut = Layout1Image();
    cut.resize(0x4002);  // the table is cut after two bytes
    EXPECT_FALSE(Check(cut, false, state));
    // The earlier table is cleared by the failed read rather than kept, so its application address
    // reads 0.
    EXPECT_EQ(DecodeFlashTable(state.table1).appCode, 0u);
}

TEST(ImageCheck, ReleaseComparison) {
    const uint32_t device = 0x07030102;
    EXPECT_FALSE(ImageIsOlder(device, device));
    // 0x07022802 is 2007/02/28C, older than the device's 2007/03/01C by date alone.
    EXPECT_TRUE(ImageIsOlder(0x07022802, device)) << "a day older";
    EXPECT_TRUE(ImageIsOlder(0x07030101, device)) << "same day, lower revision";
    EXPECT_FALSE(ImageIsOlder(0x07030103, device));
    EXPECT_FALSE(ImageIsOlder(0x00000000, 0)) << "no projector release yet";
}

TEST(ImageCheck, FileSourceReadsAndRefusesMissingFiles) {
    EXPECT_THROW(FileImageSource("/nonexistent/ostrel.img"), std::runtime_error);
    const auto image = Layout1Image();
    // mkstemp replaces the XXXXXX with a unique name and creates the file, which the test removes
    // at the end.
    char path[] = "/tmp/ostrel-image-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, image.data(), image.size()), static_cast<ssize_t>(image.size()));
    close(fd);
    FileImageSource file(path);
    ImageCheckState state;
    CheckImage(file, false, state);
    EXPECT_TRUE(state.imageValid);
    uint8_t tail[8];
    // Reading 8 bytes from 3 before the end returns only the 3 that exist.
    EXPECT_EQ(file.ReadAt(image.size() - 3, tail, sizeof tail), 3u);
    std::remove(path);
}

}  // namespace
}  // namespace firmware

namespace firmware {
namespace {

TEST(SampleImage, PassesTheCheckInBothLayouts) {
    for (const bool model7616 : {false, true}) {
        SampleImageSpec spec;
        spec.model7616 = model7616;
        // The generated image must come out at exactly the size asked for, in either layout, and
        // carry the release 2008/01/15B.
        spec.size = 0x20000;
        const auto image = MakeSampleImage(spec);
        ASSERT_EQ(image.size(), spec.size);
        MemoryImageSource source(image.data(), image.size());
        ImageCheckState state;
        CheckImage(source, model7616, state);
        EXPECT_TRUE(state.imageValid) << model7616;
        EXPECT_EQ(FormatRelease(state.imageRelease), "2008/01/15B");
    }
}

}  // namespace
}  // namespace firmware
