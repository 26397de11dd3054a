/*
 * Tests for the bitmap loader. Each test file is built by logo_test::MakeBmp from a BmpSpec, whose
 * pixel data Rows packs from a fixed 3 × 2 picture of palette indices in the layout of the chosen
 * format. The decoded vcl::TBitmap's size, pixel format and pixels are compared with Expected,
 * which applies the colour loss a narrow format causes. Further tests cover the palette,
 * run-length decoding, indices beyond the palette, inputs refused with vcl::EInvalidGraphic, and
 * ReadWholeFile checking a path before it reads it.
 */
#include "platform/vcl/core/BmpFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "domain/logo/LogoImport.h"
#include "tests/logo/Fixtures.h"

namespace {

using logo_test::BmpSpec;
using logo_test::Bytes;
using logo_test::MakeBmp;
using vcl::RGB;
using vcl::TColor;

// The test picture, 3 × 2 (odd width, so every format needs row padding), as palette indices.
const std::vector<TColor> kPalette = {RGB(0, 0, 0), RGB(0xFF, 0, 0), RGB(0, 0xFF, 0),
                                      RGB(0, 0, 0xFF), RGB(0xFF, 0xFF, 0xFF)};
// The top row comes first: red, green, blue, then white, black, red.
const int kIndex[2][3] = {{1, 2, 3}, {4, 0, 1}};

// Gives the pixels top row first, left to right; reduce applies what a format loses, e.g. Widen555
// turns 0xFF into 0xF8.
std::vector<TColor> Expected(const std::function<TColor(TColor)>& reduce = [](TColor c) {
    return c;
}) {
    std::vector<TColor> out;
    for (const auto& row : kIndex) {
        for (int i : row) {
            out.push_back(reduce(kPalette[static_cast<size_t>(i)]));
        }
    }
    return out;
}

// Rows in file order (bottom-up unless topDown), each padded to 4 bytes.
Bytes Rows(int bits, bool topDown, const std::function<uint32_t(TColor, int index)>& value) {
    Bytes data;
    for (int r = 0; r < 2; ++r) {
        // Bottom-up files store the bottom row (y = 1) first.
        const int y = topDown ? r : 1 - r;
        Bytes row;
        uint32_t acc = 0;
        int accBits = 0;
        for (int x = 0; x < 3; ++x) {
            const int index = kIndex[y][x];
            const uint32_t v = value(kPalette[static_cast<size_t>(index)], index);
            if (bits < 8) {
                // Earlier pixels go to the higher bits, so the leftmost pixel of each byte sits in
                // its top bits.
                acc = (acc << bits) | v;
                accBits += bits;
                // Only 1 and 4 bits are used below 8, and both divide 8, so the accumulator fills
                // exactly one byte.
                if (accBits == 8) {
                    row.push_back(static_cast<uint8_t>(acc));
                    acc = 0;
                    accBits = 0;
                }
            } else {
                // Values of 8 bits and more go out lowest byte first.
                for (int b = 0; b < bits / 8; ++b) {
                    row.push_back(static_cast<uint8_t>(v >> (8 * b)));
                }
            }
        }
        if (accBits > 0) {
            // Bits left over at the end of a row move to the top of one last byte; three 1-bit
            // pixels give abc00000.
            row.push_back(static_cast<uint8_t>(acc << (8 - accBits)));
        }
        // Rounds up to a multiple of 4, e.g. 9 to 12 and 2 to 4.
        row.resize((row.size() + 3) / 4 * 4, 0);
        data.insert(data.end(), row.begin(), row.end());
    }
    return data;
}

uint32_t Index(TColor, int index) {
    return static_cast<uint32_t>(index);
}
// Blue goes in the lowest byte, which Rows writes first, so each pixel is stored as blue, green,
// red.
uint32_t Bgr(TColor c) {
    return vcl::GetBValue(c) | (vcl::GetGValue(c) << 8) |
           (static_cast<uint32_t>(vcl::GetRValue(c)) << 16);
}
// Keeps the top 5 bits of each channel, e.g. 0xFF becomes 31.
uint32_t Rgb555(TColor c, int) {
    return ((vcl::GetRValue(c) >> 3) << 10) | ((vcl::GetGValue(c) >> 3) << 5) |
           (vcl::GetBValue(c) >> 3);
}
// Green keeps 6 bits here, so 0xFF green reads back as 0xFC in Widen565.
uint32_t Rgb565(TColor c, int) {
    return ((vcl::GetRValue(c) >> 3) << 11) | ((vcl::GetGValue(c) >> 2) << 5) |
           (vcl::GetBValue(c) >> 3);
}
TColor Widen555(TColor c) {
    return c & RGB(0xF8, 0xF8, 0xF8);
}
TColor Widen565(TColor c) {
    return c & RGB(0xF8, 0xFC, 0xF8);
}

struct FormatCase {
    const char* name;
    BmpSpec spec;
    vcl::TPixelFormat format;
    std::vector<TColor> pixels;
};

std::vector<FormatCase> FormatCases() {
    // A negative height marks a top-down file; header size 40 unless given.
    auto paletted = [](uint16_t bits, bool topDown = false, uint32_t headerSize = 40) {
        BmpSpec s{.width = 3,
                  .height = topDown ? -2 : 2,
                  .bitCount = bits,
                  .headerSize = headerSize,
                  .palette = kPalette};
        s.pixelData = Rows(bits, topDown, Index);
        return s;
    };
    const std::function<uint32_t(TColor, int)> bgr = [](TColor c, int) { return Bgr(c); };
    const std::function<uint32_t(TColor, int)> bgrx = [](TColor c, int) {
        return Bgr(c) | 0xFF000000u;
    };
    // 16-bit files with no compression decode as 5-5-5 (pf15bit) and with 5-6-5 masks as pf16bit;
    // 32-bit files keep pf32bit with the usual masks and become pfCustom with any other.
    return {
        {"1 bit",
         [] {
             BmpSpec s{.width = 3,
                       .height = 2,
                       .bitCount = 1,
                       .palette = {RGB(9, 9, 9), RGB(0xFF, 0, 0)}};
             // Only index 1 gets bit 1, so red stands at top-left and bottom-right, and the other
             // pixels take entry 0.
             s.pixelData = Rows(1, false, [](TColor, int i) { return i == 1 ? 1u : 0u; });
             return s;
         }(),
         vcl::pf1bit,
         {RGB(0xFF, 0, 0), RGB(9, 9, 9), RGB(9, 9, 9), RGB(9, 9, 9), RGB(9, 9, 9),
          RGB(0xFF, 0, 0)}},
        {"4 bit", paletted(4), vcl::pf4bit, Expected()},
        {"8 bit", paletted(8), vcl::pf8bit, Expected()},
        {"8 bit top-down", paletted(8, true), vcl::pf8bit, Expected()},
        {"8 bit core header",
         [] {
             // Header size 12 is the short core header.
             BmpSpec s{
                 .width = 3, .height = 2, .bitCount = 8, .headerSize = 12, .palette = kPalette};
             s.pixelData = Rows(8, false, Index);
             return s;
         }(),
         vcl::pf8bit, Expected()},
        {"16 bit BI_RGB is 5-5-5",
         BmpSpec{.width = 3, .height = 2, .bitCount = 16, .pixelData = Rows(16, false, Rgb555)},
         vcl::pf15bit, Expected(Widen555)},
        {"16 bit bitfields 5-6-5",
         BmpSpec{.width = 3,
                 .height = 2,
                 .bitCount = 16,
                 .compression = 3,
                 .masks = {0xF800, 0x07E0, 0x001F},
                 .pixelData = Rows(16, false, Rgb565)},
         vcl::pf16bit, Expected(Widen565)},
        {"16 bit 5-6-5 in a version 5 header",
         BmpSpec{.width = 3,
                 .height = -2,
                 .bitCount = 16,
                 .compression = 3,
                 .headerSize = 124,
                 .masks = {0xF800, 0x07E0, 0x001F},
                 .pixelData = Rows(16, true, Rgb565)},
         vcl::pf16bit, Expected(Widen565)},
        {"24 bit",
         BmpSpec{.width = 3, .height = 2, .bitCount = 24, .pixelData = Rows(24, false, bgr)},
         vcl::pf24bit, Expected()},
        {"32 bit",
         BmpSpec{.width = 3, .height = 2, .bitCount = 32, .pixelData = Rows(32, false, bgrx)},
         vcl::pf32bit, Expected()},
        {"32 bit bitfields with alpha, version 4 header",
         BmpSpec{.width = 3,
                 .height = 2,
                 .bitCount = 32,
                 .compression = 3,
                 .headerSize = 108,
                 .masks = {0xFF0000, 0xFF00, 0xFF},
                 .pixelData = Rows(32, false, bgrx)},
         vcl::pf32bit, Expected()},
        {"32 bit bitfields after an information header",
         BmpSpec{.width = 3,
                 .height = 2,
                 .bitCount = 32,
                 .compression = 3,
                 .masks = {0xFF0000, 0xFF00, 0xFF},
                 .pixelData = Rows(32, false, bgrx)},
         vcl::pf32bit, Expected()},
        {"32 bit bitfields, colour in the high bytes and alpha low, version 5 header",
         BmpSpec{.width = 3,
                 .height = -2,
                 .bitCount = 32,
                 .compression = 3,
                 .headerSize = 124,
                 .masks = {0xFF000000, 0xFF0000, 0xFF00},
                 .pixelData = Rows(32, true,
                                   [](TColor c, int) {
                                       // Colour sits in the top three bytes and the low byte holds
                                       // 0x80; the expected pixels are the plain palette colours.
                                       return uint32_t{vcl::GetRValue(c)} << 24 |
                                              uint32_t{vcl::GetGValue(c)} << 16 |
                                              uint32_t{vcl::GetBValue(c)} << 8 | 0x80;
                                   })},
         vcl::pfCustom, Expected()},
        {"32 bit with unusual masks is custom",
         BmpSpec{
             .width = 3,
             .height = 2,
             .bitCount = 32,
             .compression = 3,
             .masks = {0xFF, 0xFF00, 0xFF0000},
             .pixelData = Rows(32, false, [](TColor c, int) { return static_cast<uint32_t>(c); })},
         vcl::pfCustom, Expected()},
    };
}

TEST(BmpLoader, DecodesEveryCommonFormatKeepingItsPixelFormat) {
    for (const FormatCase& c : FormatCases()) {
        SCOPED_TRACE(c.name);
        const vcl::TBitmap b = vcl::LoadBmp(MakeBmp(c.spec));
        EXPECT_EQ(b.Width(), 3);
        EXPECT_EQ(b.Height(), 2);
        EXPECT_EQ(b.PixelFormat(), c.format);
        EXPECT_EQ(b.Pixels(), c.pixels);
        // The import reports the file's own depth besides the window's count (0 for 1-,
        // 5-5-5 and 32-bit bitmaps).
        const logo::ImportedPicture imported = logo::ImportBmp(MakeBmp(c.spec), 4, 4);
        // fileBitCount is the depth stored in the file, while bitCount comes from the decoded
        // pixel format.
        EXPECT_EQ(imported.fileBitCount, c.spec.bitCount);
        EXPECT_EQ(imported.bitCount, logo::BitmapBitCount(c.format));
    }
}

TEST(BmpLoader, PaletteComesFromTheFile) {
    // colorsUsed 5 makes the palette exactly the five entries written.
    BmpSpec s{.width = 3, .height = 2, .bitCount = 8, .palette = kPalette, .colorsUsed = 5};
    s.pixelData = Rows(8, false, Index);
    const vcl::TBitmap b = vcl::LoadBmp(MakeBmp(s));
    EXPECT_EQ(b.Palette(), kPalette);
}

TEST(BmpLoader, RunLengthEncodedBitmaps) {
    // 8-bit: bottom row a run of red and an absolute pair with its pad, top row a delta.
    BmpSpec rle8{.width = 4,
                 .height = 2,
                 .bitCount = 8,
                 .compression = 1,
                 .palette = kPalette,
                 .pixelData = {2, 1, 0, 3, 2, 3, 4, 0, 0, 0, 0, 2, 2, 0, 1, 3, 0, 1}};
    // Bottom row: a run of two red, then three absolute indices 2, 3, 4 plus a pad byte; width 4
    // leaves no room for the white. 0 0 ends the row, 0 2 2 0 moves right by two, 1 3 draws one
    // blue, 0 1 ends the bitmap.
    vcl::TBitmap b = vcl::LoadBmp(MakeBmp(rle8));
    EXPECT_EQ(b.PixelFormat(), vcl::pf8bit);
    const TColor k = kPalette[0], r = kPalette[1], g = kPalette[2], u = kPalette[3],
                 w = kPalette[4];
    EXPECT_EQ(b.Pixels(), (std::vector<TColor>{k, k, u, k, r, r, g, u}));
    (void)w;

    // 4-bit: a run alternates its two indices; an absolute run of 3 takes 2 bytes + no pad.
    BmpSpec rle4{.width = 5,
                 .height = 1,
                 .bitCount = 4,
                 .compression = 2,
                 .palette = kPalette,
                 .pixelData = {2, 0x12, 0, 3, 0x34, 0x10, 0, 1}};
    b = vcl::LoadBmp(MakeBmp(rle4));
    EXPECT_EQ(b.PixelFormat(), vcl::pf4bit);
    // 2 0x12 gives red then green; 0 3 gives indices 3, 4, 1 from 0x34 0x10, and since the two
    // bytes already make an even count, no pad follows.
    EXPECT_EQ(b.Pixels(), (std::vector<TColor>{r, g, u, w, r}));

    // Cut short: what was decoded stays, the rest is palette entry 0.
    rle8.pixelData = {2, 1, 0, 3, 2};
    b = vcl::LoadBmp(MakeBmp(rle8));
    // The absolute run whose bytes are missing draws nothing, not even the one index present.
    EXPECT_EQ(b.Pixels(), (std::vector<TColor>{k, k, k, k, r, r, k, k}));
}

TEST(BmpLoader, IndexBeyondThePaletteIsBlack) {
    BmpSpec s{.width = 3, .height = 2, .bitCount = 8, .palette = {RGB(1, 1, 1)}, .colorsUsed = 1};
    s.pixelData = Rows(8, false, Index);
    const vcl::TBitmap b = vcl::LoadBmp(MakeBmp(s));
    // Pixel (1, 1) holds index 0 and pixel (0, 0) index 1, which a one-entry palette lacks.
    EXPECT_EQ(b.Canvas().Pixel(1, 1), RGB(1, 1, 1));  // index 0
    EXPECT_EQ(b.Canvas().Pixel(0, 0), vcl::clBlack);  // index 1
}

TEST(BmpLoader, RefusesWhatItCannotRead) {
    BmpSpec good{.width = 3,
                 .height = 2,
                 .bitCount = 24,
                 .pixelData = Rows(24, false, [](TColor c, int) { return Bgr(c); })};
    struct Case {
        const char* name;
        Bytes file;
    };
    std::vector<Case> cases;
    Bytes notBm = MakeBmp(good);
    notBm[0] = 'X';
    cases.push_back({"wrong type", notBm});
    Bytes cut = MakeBmp(good);
    // Removing five bytes leaves the last 12-byte row incomplete.
    cut.pop_back();
    cut.pop_back();
    cut.pop_back();
    cut.pop_back();
    cut.pop_back();
    cases.push_back({"pixel data cut short", cut});
    const Bytes whole = MakeBmp(good);
    // 30 bytes stop partway through the headers.
    cases.push_back({"header cut short", Bytes(whole.begin(), whole.begin() + 30)});
    BmpSpec s = good;
    s.bitCount = 2;
    cases.push_back({"2 bits per pixel", MakeBmp(s)});
    s = good;
    s.width = 0;
    cases.push_back({"width 0", MakeBmp(s)});
    s = good;
    s.compression = 4;  // JPEG inside a bitmap
    cases.push_back({"embedded JPEG", MakeBmp(s)});
    s = good;
    s.width = 100000;
    s.height = 100000;
    // Both sides are far beyond anything the loader accepts, so the file is refused before pixels
    // are read.
    cases.push_back({"absurd size", MakeBmp(s)});
    // Run-length data cannot be top-down, so the negative height alone makes this file fail.
    BmpSpec topDownRle{.width = 2,
                       .height = -2,
                       .bitCount = 8,
                       .compression = 1,
                       .palette = kPalette,
                       .pixelData = {0, 1}};
    cases.push_back({"top-down RLE", MakeBmp(topDownRle)});
    cases.push_back({"empty", {}});
    for (const Case& c : cases) {
        EXPECT_THROW(vcl::LoadBmp(c.file), vcl::EInvalidGraphic) << c.name;
    }
    // A path that cannot be read gives the same exception as bad content.
    EXPECT_THROW(vcl::LoadBmpFile("/nonexistent/picture.bmp"), vcl::EInvalidGraphic);
}

// A picture file is looked at before it is read: a FIFO is refused without waiting for a
// writer, a folder without reading, a file larger than any picture before a byte of it
// is held (a sparse file of that size costs no disk).
TEST(PictureFile, RefusedBeforeItIsRead) {
    // mkdtemp makes a new folder, so runs never collide.
    char pattern[] = "/tmp/picture-file-XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(pattern);
    const std::string fifo = (folder / "pipe.bmp").string();
    const std::string huge = (folder / "huge.bmp").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    { std::ofstream(huge, std::ios::binary) << "BM"; }
    // truncate makes the file one byte past kMaxPictureFileSize without writing its bytes.
    ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(vcl::kMaxPictureFileSize) + 1), 0);
    const struct {
        std::string path;
        const char* said;
    } rows[] = {{fifo, "is not a regular file"},
                {folder.string(), "is not a regular file"},
                {huge, "is too large"}};
    // Each path must throw a std::runtime_error whose message names the reason; returning normally
    // is a failure.
    for (const auto& row : rows) {
        try {
            vcl::ReadWholeFile(row.path);
            ADD_FAILURE() << row.path << " was read";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(row.said), std::string::npos) << error.what();
        }
    }
    // LoadBmpFile reports the same refusal as EInvalidGraphic.
    EXPECT_THROW(vcl::LoadBmpFile(huge), vcl::EInvalidGraphic);
    std::filesystem::remove_all(folder);
}

}  // namespace
