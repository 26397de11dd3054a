// The texts of the monitor's lines and the captions, case by case.
#include <gtest/gtest.h>

#include "domain/info/InfoText.h"

namespace shell {
namespace {

TEST(InfoText, LinesHaveTheirExactFormats) {
    // Vendor and product print as four uppercase hex digits, the third code with no padding, and
    // an empty name adds nothing after the codes.
    EXPECT_EQ(TargetLine(0x1501, 0x7616, 0, "Maker"), "Attached:(0x1501)(0x7616)(0x0)Maker");
    EXPECT_EQ(TargetLine(0xAB, 0x1, 0x1F, ""), "Attached:(0x00AB)(0x0001)(0x1F)");
    EXPECT_EQ(SerialLine(3, "S-1"), "Serial:(0x3)S-1");
    // Each byte prints as a signed value, so 0xFF shows as -1 and 0x80 as -128. The config line
    // shows three fields and drops the fourth; the version line shows all four.
    EXPECT_EQ(ConfigLine(lnk::InfoRecord{1, 0xFF, 0x80, 0x7F}), "Config:1.-1.-128");
    EXPECT_EQ(VersionLine(lnk::InfoRecord{0x7F, 0, 0xFE, 9}), "Version:127.0.-2.9");
    // The year is 2000 plus the first byte, month and day take two digits, and the last byte
    // counts a letter from A: 2 gives C, 0 gives A.
    EXPECT_EQ(ReleaseLine(lnk::InfoRecord{7, 3, 1, 2}), "Release:2007/03/01C");
    EXPECT_EQ(ReleaseLine(lnk::InfoRecord{12, 11, 30, 0}), "Release:2012/11/30A");
    EXPECT_EQ(PackedRelease({7, 3, 1, 2}), 0x07030102u);
    EXPECT_EQ(LogoLine(0xFD000000), "Logo:0xFD000000 ");
    EXPECT_EQ(LogoLine(0x1234), "Logo:0x00001234 ");
    // The count is split by 60: 125 gives 2 and 5, and 999 gives 16 and 39. The first field is
    // padded to four digits but widens when needed, so 0xFFFFFFFF gives 71582788 and 15.
    EXPECT_EQ(LifeLine(125), "Life:0002:05");
    EXPECT_EQ(LifeLine(0), "Life:0000:00");
    EXPECT_EQ(LifeLine(999), "Life:0016:39");
    EXPECT_EQ(LifeLine(0xFFFFFFFF), "Life:71582788:15");
    // Both numbers are right-aligned in four columns.
    EXPECT_EQ(ResolutionLine(lnk::Resolution{1024, 768}), "(1024X 768)");
    EXPECT_EQ(ResolutionLine(lnk::Resolution{640, 48}), "( 640X  48)");
}

TEST(InfoText, AValueNotAnsweredShowsAsUnknownNeverAsZeros) {
    EXPECT_EQ(ConfigLine(std::nullopt), "Config:unknown");
    EXPECT_EQ(VersionLine(std::nullopt), "Version:unknown");
    EXPECT_EQ(ReleaseLine(std::nullopt), "Release:unknown");
    EXPECT_EQ(LogoLine(std::nullopt), "Logo:unknown");
    EXPECT_EQ(LifeLine(std::nullopt), "Life:unknown");
    EXPECT_EQ(ResolutionLine(std::nullopt), "(DMD Unknown!)");
    // Zeros that were answered are shown as such.
    EXPECT_EQ(ReleaseLine(lnk::InfoRecord{0, 0, 0, 0}), "Release:2000/00/00A");
    EXPECT_EQ(LifeLine(0), "Life:0000:00");
}

TEST(InfoText, CaptionEndsWithTheRevisionWithoutItsDollarSigns) {
    // The revision keeps the text between its dollar signs. The title is kept as given, trailing
    // spaces included, and three spaces and the release follow it.
    EXPECT_EQ(MainCaption("Projector Ostrel  ", "$Revision: 1.24H3 $"),
              "Projector Ostrel     Release: 5.2  Revision: 1.24H3 ");
    EXPECT_EQ(MainCaption("Projector Ostrel  Driver Test", "$Revision: 1.24H2 $"),
              "Projector Ostrel  Driver Test   Release: 5.2  Revision: 1.24H2 ");
}

TEST(InfoText, ACaptionNamesTheChosenProjector) {
    const std::string caption = "Projector Ostrel     Release: 5.2  Revision: 1.24H3 ";
    // A space goes before the bracket only when the caption does not already end in one. Location
    // and serial share one bracket.
    EXPECT_EQ(CaptionWithChoice(caption, "", ""), caption) << "no choice: as it was";
    EXPECT_EQ(CaptionWithChoice(caption, "1-4.2", ""), caption + "[1-4.2]");
    EXPECT_EQ(CaptionWithChoice(caption, "", "SN-0042"), caption + "[serial SN-0042]");
    EXPECT_EQ(CaptionWithChoice(caption, "sim-2", "SN"), caption + "[sim-2 serial SN]");
    EXPECT_EQ(CaptionWithChoice("Ostrel", "1-4", ""), "Ostrel [1-4]");
}

struct LogoCase {
    const char* name;
    uint32_t address;
    bool model7616;
    bool trust7616;
    bool usable;
};

// With the 7616 flag and trust, any address passes; without trust, an odd one fails. For other
// models, offsets 0x180000 and 0x190000 above the window base pass, while 0x17FFFF, 0x188000 and
// the base itself fail. Addresses below the base pass because the difference wraps around.
TEST(InfoText, LogoAddressRules) {
    const LogoCase cases[] = {
        {"0x7616 trusted", 0xFD000000, true, true, true},
        {"0x7616 odd address trusted", 0x12345678, true, true, true},
        {"0x7616 not trusted, odd address", 0x12345678, true, false, false},
        {"0x180000 above the window", 0xFE380000, false, true, true},
        {"0x190000 above the window", 0xFE390000, false, true, true},
        {"0x17FFFF above the window", 0xFE37FFFF, false, true, false},
        {"0x188000 above the window", 0xFE388000, false, true, false},
        {"the window's base", 0xFE200000, false, true, false},
        {"invalid answer", 0xDEADBEEF, false, true, false},
        {"wraps around below the base", 0x00000000, false, true, true},
        {"last sector of the space", 0xFFFF0000, false, true, true},
    };
    for (const LogoCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LogoAddressUsable(c.address, c.model7616, c.trust7616), c.usable);
    }
}

TEST(InfoText, FormatTextKeepsLongTextsInside) {
    const std::string long_text(400, 'x');
    // A text longer than the limit is cut to 255 characters instead of overflowing.
    EXPECT_EQ(FormatText("%s", long_text.c_str()).size(), 255u);
    EXPECT_EQ(FormatText("%X (\"%s\")", 0x20000015u, "Timeout"), "20000015 (\"Timeout\")");
}

}  // namespace
}  // namespace shell
