/*
 * Checks how erase spans are chosen on flash chips told apart by a 16-bit code. FirmwareSectors
 * gives the top sector and the first firmware sector, with or without sparing the boot area.
 * LogoSectors maps a logo's offset and length onto a span of sectors through a lookup of sector
 * start addresses. The lookup is passed in, so the tests can answer from lnk::SectorTable or make
 * any single lookup fail and check that the search stops there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/flash/EraseRanges.h"
#include "link/FlashSectors.h"

namespace flash {
namespace {

// Answers every lookup from the static table, so the search itself never meets a failed lookup.
SectorStartLookup Table(uint16_t code) {
    return [code](int n) -> std::optional<uint32_t> {
        return lnk::SectorTable(code)[static_cast<size_t>(n)];
    };
}

uint32_t StartOf(uint16_t code, int n) {
    return lnk::SectorTable(code)[static_cast<size_t>(n)];
}

TEST(EraseRanges, FirmwareSectorsOfEachChip) {
    struct Case {
        uint16_t code;
        bool skip;
        int top, first;
    };
    // With skip, the first firmware sector moves past the boot area (sector 1 or 2 depending on
    // the chip); without it the firmware starts at sector 0.
    for (const Case& c :
         {Case{0x2249, true, 34, 1}, Case{0x22A8, true, 70, 2}, Case{0x2016, true, 63, 1},
          Case{0x2249, false, 34, 0}, Case{0x22A8, false, 70, 0}, Case{0x2016, false, 63, 0}}) {
        const auto range = FirmwareSectors(c.code, c.skip);
        ASSERT_TRUE(range) << std::hex << c.code;
        EXPECT_EQ(range->top, c.top) << std::hex << c.code;
        EXPECT_EQ(range->first, c.first) << std::hex << c.code << " skip " << c.skip;
        // The first sector kept when sparing the boot area starts at or after 0x4000,
        // and the one before it does not.
        if (c.skip) {
            EXPECT_GE(StartOf(c.code, c.first), 0x4000u);
            EXPECT_LT(StartOf(c.code, c.first - 1), 0x4000u) << "a sector of the boot area";
        }
    }
    // An unknown code gives no range.
    EXPECT_FALSE(FirmwareSectors(0x1234, false));
}

TEST(EraseRanges, LogoSectorsOfTheWorkedExamples) {
    struct Case {
        const char* name;
        uint16_t code;
        bool skip;
        uint32_t offset, total;
        int first, last;
    };
    // Each row gives the span the search must report. The first two rows differ only in where the
    // logo ends, which moves the last sector from 20 to 21. With skip, the first row's span comes
    // back unchanged.
    const Case cases[] = {
        {"ends inside a sector", 0x2249, false, 0x100000, 0x8000, 19, 20},
        {"ends at a sector start", 0x2249, false, 0x100000, 0x10000, 19, 21},
        {"falls back to the top", 0x2249, false, 0x1E0000, 0x8000, 33, 34},
        {"skip changes nothing here", 0x2249, true, 0x100000, 0x8000, 19, 20},
        {"4 MB small-sector chip", 0x22A8, false, 0x180000, 0x58000, 31, 37},
        {"uniform chip", 0x2016, true, 0x180000, 0x20000, 24, 27},
    };
    for (const Case& c : cases) {
        const auto chip = FirmwareSectors(c.code, c.skip);
        // Dereferencing chip relies on every code here being known, as the previous test shows.
        const auto span = LogoSectors(*chip, c.offset, c.total, Table(c.code));
        ASSERT_EQ(span.outcome, LogoSearch::Found) << c.name;
        EXPECT_EQ(span.span.first, c.first) << c.name;
        EXPECT_EQ(span.span.last, c.last) << c.name;
    }
}

TEST(EraseRanges, LogoOffsetsThatAreRefused) {
    const auto chip = *FirmwareSectors(0x2249, false);
    const auto table = Table(0x2249);
    // The length stays 0x100 throughout, so only the offset decides refusal.
    const auto outcome = [&](const ChipSectors& c, uint32_t offset) {
        return LogoSectors(c, offset, 0x100, table).outcome;
    };
    EXPECT_EQ(outcome(chip, 0x1F0000), LogoSearch::NotAtBoundary) << "the top is not searched";
    EXPECT_EQ(outcome(chip, 0x108000), LogoSearch::NotAtBoundary) << "inside a sector";
    EXPECT_EQ(outcome(chip, 0), LogoSearch::NotAtBoundary) << "sector 0";
    const auto skipped = *FirmwareSectors(0x2249, true);
    EXPECT_EQ(outcome(skipped, 0x5000), LogoSearch::NotAtBoundary) << "no boundary, boot spared";
    EXPECT_EQ(outcome(chip, 0x4000), LogoSearch::Found) << "sector 1";
}

TEST(EraseRanges, LogoEndPastTheAddressSpaceDoesNotWrap) {
    const auto chip = *FirmwareSectors(0x2016, false);
    // 0x100000 + 0xFFFFFFFF passes 2^32; the span must end at the top sector 63 instead of
    // wrapping to a low end.
    const auto span = LogoSectors(chip, 0x100000, 0xFFFFFFFF, Table(0x2016));
    ASSERT_EQ(span.outcome, LogoSearch::Found);
    EXPECT_EQ(span.span.last, 63);
}

// The lookup asks the projector each time; the `failing`-th lookup (from 0) gets no valid
// answer, as a lost identification does.
SectorStartLookup FailingAt(uint16_t code, int failing, std::vector<int>& asked) {
    // Records each sector asked for before answering, so the test sees the order and number of
    // lookups.
    return [code, failing, &asked](int n) -> std::optional<uint32_t> {
        asked.push_back(n);
        // asked.size() - 1 is the index of this lookup; with failing -1 no lookup ever fails.
        if (static_cast<int>(asked.size()) - 1 == failing) {
            return std::nullopt;
        }
        return StartOf(code, n);
    };
}

TEST(EraseRanges, FailedLookupAtAnyStepOfTheLogoSearchEndsIt) {
    struct Case {
        const char* name;
        uint16_t code;
        bool skip;
        uint32_t offset, total;
    };
    const Case cases[] = {
        {"2249, ends inside a sector", 0x2249, false, 0x100000, 0x8000},
        {"2249, the last sector falls back to the top", 0x2249, false, 0x1E0000, 0x8000},
        {"2249, boot spared, a logo at offset 0", 0x2249, true, 0, 0x8000},
        {"22A8, several sectors", 0x22A8, false, 0x180000, 0x58000},
    };
    for (const Case& c : cases) {
        const ChipSectors chip = *FirmwareSectors(c.code, c.skip);
        std::vector<int> all;
        // A run where nothing fails records the full sequence of lookups the search makes for this
        // case.
        LogoSectors(chip, c.offset, c.total, FailingAt(c.code, -1, all));
        // Each position in that sequence is then made to fail in turn. The search must report
        // LookupFailed, name the sector of that lookup and ask nothing more.
        for (int failing = 0; failing < static_cast<int>(all.size()); ++failing) {
            SCOPED_TRACE(std::string(c.name) + ", lookup " + std::to_string(failing));
            std::vector<int> asked;
            const LogoSectorsResult result =
                LogoSectors(chip, c.offset, c.total, FailingAt(c.code, failing, asked));
            EXPECT_EQ(result.outcome, LogoSearch::LookupFailed);
            EXPECT_EQ(result.failedSector, all[static_cast<size_t>(failing)]);
            EXPECT_EQ(asked.size(), static_cast<size_t>(failing) + 1) << "nothing asked after";
        }
    }
}

}  // namespace
}  // namespace flash
