/*
 * Tests the logo import path. It covers placing and scaling a picture on a display of a given
 * size, the size text shown for each loaded format, and choosing a JPEG colour depth from the
 * screen depth. It also covers importing BMP, JPEG, RLE8, SPLB and SPLC data. Scaling is compared
 * with drawing through the canvas's Draw and StretchDraw. The row-by-row JPEG import is compared
 * with decoding, reducing and scaling the whole picture. Preview imports must refuse declared
 * sizes their data cannot cover.
 */
#include "domain/logo/LogoImport.h"

#include <gtest/gtest.h>

#include <set>

#include "domain/logo/Mysplash.h"
#include "platform/vcl/core/BmpFile.h"
#include "tests/logo/Fixtures.h"

namespace {

using logo::JpegDepthButton;
using logo_test::BmpSpec;
using logo_test::MakeBmp;
using vcl::RGB;
using vcl::TColor;

// No other pixel of Picture takes this colour. Red 12 with green 34 would need x = 34 * 256 + 12 =
// 8716, wider than any picture here.
constexpr TColor kCorner = RGB(12, 34, 56);

// Top-left pixel kCorner, the rest a pattern that makes every column and row distinct.
vcl::TBitmap Picture(int width, int height) {
    return logo_test::MakePicture(width, height, [](int x, int y) {
        if (x == 0 && y == 0) {
            return kCorner;
        }
        // Red is the low byte of x and green the high byte, so columns stay distinct. Blue is y
        // and wraps above 255.
        return RGB(static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(y));
    });
}

TEST(Scaling, SmallerPictureIsCentredOnItsCornerColour) {
    const vcl::TBitmap picture = Picture(640, 480);
    // 640 × 480 fits inside 1024 × 768 and is centred, with margins (1024 - 640) / 2 = 192 and
    // (768 - 480) / 2 = 144. Right and bottom are exclusive: 192 + 640 = 832.
    const logo::Placement place = logo::PlaceOnDisplay(640, 480, 1024, 768);
    EXPECT_TRUE(place.centred);
    EXPECT_EQ(place.rect, (vcl::TRect{192, 144, 832, 624}));
    const vcl::TBitmap scaled = logo::ScaleToDisplay(picture, 1024, 768);
    ASSERT_EQ(scaled.Width(), 1024);
    ASSERT_EQ(scaled.Height(), 768);
    // The border around a centred picture takes the picture's top-left colour.
    EXPECT_EQ(scaled.Canvas().Pixel(0, 0), kCorner);
    EXPECT_EQ(scaled.Canvas().Pixel(1023, 767), kCorner);
    EXPECT_EQ(scaled.Canvas().Pixel(191, 300), kCorner);
    EXPECT_EQ(scaled.Canvas().Pixel(192, 144), kCorner);  // the picture's own corner
    EXPECT_EQ(scaled.Canvas().Pixel(192 + 5, 144 + 7), picture.Canvas().Pixel(5, 7));
    EXPECT_EQ(scaled.Canvas().Pixel(831, 623), picture.Canvas().Pixel(639, 479));
    EXPECT_EQ(scaled.Canvas().Pixel(832, 623), kCorner);
    // Odd differences round down.
    EXPECT_EQ(logo::PlaceOnDisplay(3, 3, 10, 10).rect, (vcl::TRect{3, 3, 6, 6}));
}

TEST(Scaling, OtherPicturesAreStretchedOverTheWholeDisplay) {
    struct Case {
        const char* name;
        int width, height;
    };
    for (const Case& c : {Case{"wider stretched 1024 x 600", 1024, 600},
                          Case{"larger shrunk 2048 x 1536", 2048, 1536},
                          Case{"narrower but taller 300 x 900", 300, 900},
                          Case{"exactly the display", 1024, 768}}) {
        SCOPED_TRACE(c.name);
        const vcl::TBitmap picture = Picture(c.width, c.height);
        // Only pictures smaller in both directions are centred. A wider one, a taller one and one
        // exactly the display's size are all stretched.
        EXPECT_FALSE(logo::PlaceOnDisplay(c.width, c.height, 1024, 768).centred);
        const vcl::TBitmap scaled = logo::ScaleToDisplay(picture, 1024, 768);
        ASSERT_EQ(scaled.Width(), 1024);
        ASSERT_EQ(scaled.Height(), 768);
        for (auto [x, y] : {std::pair{0, 0}, {1023, 767}, {500, 400}, {17, 700}}) {
            // Each display pixel samples the source at its centre: column x maps to (2x + 1) * w /
            // 2048. For example, x = 500 in a 2048-wide picture gives 1001 * 2048 / 2048 = 1001.
            const int sx = static_cast<int>((2LL * x + 1) * c.width / 2048);
            const int sy = static_cast<int>((2LL * y + 1) * c.height / 1536);
            EXPECT_EQ(scaled.Canvas().Pixel(x, y), picture.Canvas().Pixel(sx, sy)) << x << "," << y;
        }
    }
    // 1024 × 600: rows are repeated, columns kept one to one.
    const vcl::TBitmap wide = logo::ScaleToDisplay(Picture(1024, 600), 1024, 768);
    // With equal widths, column 77 maps to 155 * 1024 / 2048 = 77.5, which rounds down to 77. Red
    // holds the low byte of x, so it reads 77.
    EXPECT_EQ(vcl::GetRValue(wide.Canvas().Pixel(77, 300)), 77);
}

// The scaling rule with the canvas's own operations, on the whole picture.
vcl::TBitmap CanvasScaled(const vcl::TBitmap& picture, int width, int height) {
    vcl::TBitmap scaled(width, height);
    // The whole display is filled with the picture's top-left colour first. Drawing the picture
    // afterwards covers all but the border.
    scaled.Canvas().Brush.Color = picture.Canvas().Pixel(0, 0);
    scaled.Canvas().FillRect(vcl::TRect{0, 0, width, height});
    const logo::Placement place =
        logo::PlaceOnDisplay(picture.Width(), picture.Height(), width, height);
    // Centred pictures are drawn one to one at the rect's top-left corner; all others are
    // stretched into the rect.
    if (place.centred) {
        scaled.Canvas().Draw(place.rect.Left, place.rect.Top, picture);
    } else {
        scaled.Canvas().StretchDraw(place.rect, picture);
    }
    return scaled;
}

// The logo is built a picture row at a time; it must match the canvas drawing for pictures
// smaller, larger and equal in either direction, empty pictures and empty displays.
TEST(Scaling, RowByRowScalingMatchesTheCanvas) {
    // Sizes include zero in either direction, and pictures that are larger, smaller or mixed
    // against each display.
    const std::vector<std::pair<int, int>> pictures = {{0, 0}, {0, 4}, {5, 0}, {1, 1},  {7, 3},
                                                       {9, 9}, {9, 4}, {4, 9}, {30, 2}, {3, 25}};
    const std::vector<std::pair<int, int>> displays = {{0, 0}, {0, 5},   {6, 0}, {1, 1},
                                                       {9, 9}, {16, 12}, {10, 9}};
    for (auto [w, h] : pictures) {
        for (auto [dw, dh] : displays) {
            SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + " on " +
                         std::to_string(dw) + " x " + std::to_string(dh));
            const vcl::TBitmap picture = Picture(w, h);
            const vcl::TBitmap scaled = logo::ScaleToDisplay(picture, dw, dh);
            const vcl::TBitmap expected = CanvasScaled(picture, dw, dh);
            ASSERT_EQ(scaled.Width(), dw);
            ASSERT_EQ(scaled.Height(), dh);
            EXPECT_EQ(scaled.PixelFormat(), expected.PixelFormat());
            // Both pixel format and every pixel must match the canvas drawing.
            EXPECT_EQ(scaled.Pixels(), expected.Pixels());
        }
    }
}

TEST(Scaling, DisplaySizesTheLogoCannotHoldAreRefused) {
    // 65536 columns and a negative height must both be refused with LogoSizeError.
    EXPECT_THROW(logo::ScaleToDisplay(Picture(2, 2), 65536, 10), logo::LogoSizeError);
    EXPECT_THROW(logo::ScaleToDisplay(Picture(2, 2), 10, -1), logo::LogoSizeError);
}

// 640 × 480 at 24 bits shows the size text's layout.
TEST(SizeText, BitCountsOfTheLoadedFormats) {
    EXPECT_EQ(logo::SizeText(640, 480, 24), "640 x 480 x 24bit");
    struct Case {
        vcl::TPixelFormat format;
        int bits;
    };
    for (const Case& c : {Case{vcl::pf1bit, 0}, Case{vcl::pf4bit, 4}, Case{vcl::pf8bit, 8},
                          Case{vcl::pf15bit, 0}, Case{vcl::pf16bit, 16}, Case{vcl::pf24bit, 24},
                          Case{vcl::pf32bit, 0}, Case{vcl::pfDevice, 0}, Case{vcl::pfCustom, 0}}) {
        // BitmapBitCount gives 0 for 1-bit, 15-bit, 32-bit, device and custom formats; only 4, 8,
        // 16 and 24 bits are counted.
        EXPECT_EQ(logo::BitmapBitCount(c.format), c.bits) << c.format;
    }
}

TEST(BmpImport, SizeTextShowsZeroBitsFor1And32BitFiles) {
    // A 9-pixel 1-bit row takes 2 bytes, padded to 4, so two rows need the 8 bytes given.
    BmpSpec one{.width = 9,
                .height = 2,
                .bitCount = 1,
                .palette = {0, 0xFFFFFF},
                .pixelData = logo_test::Bytes(8, 0xFF)};
    EXPECT_EQ(logo::ImportBmp(MakeBmp(one), 1024, 768).sizeText, "9 x 2 x 0bit");
    // Two 32-bit pixels fill 8 bytes, which is exactly one row.
    BmpSpec wide{.width = 2, .height = 1, .bitCount = 32, .pixelData = logo_test::Bytes(8, 0x80)};
    const logo::ImportedPicture p = logo::ImportBmp(MakeBmp(wide), 1024, 768);
    EXPECT_EQ(p.sizeText, "2 x 1 x 0bit");
    // All bytes are 0x80. The 2 × 1 picture is centred, so the top-left pixel of the scaled logo
    // lies in the border and takes that colour.
    EXPECT_EQ(p.scaled.Canvas().Pixel(0, 0), RGB(0x80, 0x80, 0x80));  // border: corner colour
    // Two 8-bit indices padded to a 4-byte row. Both point at the single palette entry.
    BmpSpec eight{.width = 2,
                  .height = 1,
                  .bitCount = 8,
                  .palette = {RGB(1, 2, 3)},
                  .pixelData = {0, 0, 0, 0}};
    EXPECT_EQ(logo::ImportBmp(MakeBmp(eight), 1024, 768).sizeText, "2 x 1 x 8bit");
    // Ten zero bytes are too short to be a BMP.
    EXPECT_THROW(logo::ImportBmp(logo_test::Bytes(10, 0), 1024, 768), vcl::EInvalidGraphic);
}

TEST(JpegColours, DepthRulesByScreen) {
    struct Case {
        const char* name;
        int screen;
        JpegDepthButton checked;
        bool e24, e16, e8;
        JpegDepthButton after;
        int depth;
    };
    // Each row gives the screen depth and the button checked beforehand. It then gives the
    // expected enabled state of the 24, 16 and 8 buttons, the button checked afterwards, and the
    // depth. From these rows: 24 bits is offered only on 24- and 32-bit screens, 16 also on 15-
    // and 16-bit screens, and 8 always. A checked button that is disabled moves to the largest
    // enabled one.
    const Case cases[] = {
        {"true colour, 24 checked", 32, JpegDepthButton::rb24bit, true, true, true,
         JpegDepthButton::rb24bit, 24},
        {"true colour, 16 checked", 24, JpegDepthButton::rb16bit, true, true, true,
         JpegDepthButton::rb16bit, 16},
        {"true colour, 8 checked", 24, JpegDepthButton::rb8bit, true, true, true,
         JpegDepthButton::rb8bit, 8},
        {"16-bit screen turns 24 into 16", 16, JpegDepthButton::rb24bit, false, true, true,
         JpegDepthButton::rb16bit, 16},
        {"15-bit screen keeps 16", 15, JpegDepthButton::rb16bit, false, true, true,
         JpegDepthButton::rb16bit, 16},
        {"16-bit screen keeps 8", 16, JpegDepthButton::rb8bit, false, true, true,
         JpegDepthButton::rb8bit, 8},
        {"256 colours: only 8", 8, JpegDepthButton::rb24bit, false, false, true,
         JpegDepthButton::rb8bit, 8},
        {"unknown depth: only 8", 0, JpegDepthButton::rb16bit, false, false, true,
         JpegDepthButton::rb8bit, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const logo::JpegColourChoice choice = logo::ChooseJpegColours(c.screen, c.checked);
        EXPECT_EQ(choice.rb24bitEnabled, c.e24);
        EXPECT_EQ(choice.rb16bitEnabled, c.e16);
        EXPECT_EQ(choice.rb8bitEnabled, c.e8);
        EXPECT_EQ(choice.checked, c.after);
        EXPECT_EQ(choice.depth, c.depth);
        // Only depth 8 decodes with the 8-bit palette format; depths 16 and 24 both decode at 24
        // bits.
        EXPECT_EQ(choice.decoderFormat, c.depth == 8 ? vcl::jf8Bit : vcl::jf24Bit);
    }
}

TEST(JpegImport, ChosenDepthReducesThePicture) {
    const vcl::TBitmap original = logo_test::MakePicture(40, 30, [](int x, int y) {
        return RGB(static_cast<uint8_t>(x * 6 + 1), static_cast<uint8_t>(y * 8 + 3), 77);
    });
    const auto file = logo_test::MakeJpeg(original, 95);
    // 16-bit screen with 24 checked: 16-bit colour, low bits zero, shown as 16 bits.
    const auto at16 =
        logo::ImportJpeg(file, logo::ChooseJpegColours(16, JpegDepthButton::rb24bit), 1024, 768);
    EXPECT_EQ(at16.sizeText, "40 x 30 x 16bit");
    for (TColor c : at16.picture.Pixels()) {
        // RGB(7, 3, 7) covers the low bits that 5-6-5 colour drops: three of red, two of green and
        // three of blue. Each must be zero.
        ASSERT_EQ(c & RGB(7, 3, 7), 0);
    }
    // 256-colour screen: at most 256 colours, in the logo as well.
    const auto at8 =
        logo::ImportJpeg(file, logo::ChooseJpegColours(8, JpegDepthButton::rb24bit), 1024, 768);
    EXPECT_EQ(at8.sizeText, "40 x 30 x 8bit");
    vcl::TJPEGImage decoder;
    decoder.SetPixelFormat(vcl::jf8Bit);
    decoder.LoadFromBytes(file);
    // The imported picture must equal a plain 8-bit decode pixel for pixel, so no quantised colour
    // is lost.
    EXPECT_EQ(at8.picture.Pixels(), decoder.Bitmap().Pixels());  // every quantised colour kept
    const std::set<TColor> colours(at8.scaled.Pixels().begin(), at8.scaled.Pixels().end());
    EXPECT_LE(colours.size(), 256u);
    // (0, 0) lies in the border, so it holds the picture's top-left colour.
    EXPECT_EQ(at8.scaled.Canvas().Pixel(0, 0), at8.picture.Canvas().Pixel(0, 0));
    // 40 × 30 is centred on 1024 × 768 at (492, 369): (1024 - 40) / 2 = 492 and (768 - 30) / 2 =
    // 369.
    EXPECT_EQ(at8.scaled.Canvas().Pixel(492 + 3, 369 + 4), at8.picture.Canvas().Pixel(3, 4));
    // Twenty bytes of 0x01 are not a JPEG, even with every button enabled.
    EXPECT_THROW(logo::ImportJpeg(logo_test::Bytes(20, 1),
                                  logo::ChooseJpegColours(24, JpegDepthButton::rb24bit), 1024, 768),
                 vcl::EInvalidGraphic);
}

// The import scales each row as it is decoded; the result must be that of decoding the
// whole picture, reducing it and scaling it, for every depth and placement.
TEST(JpegImport, SameAsDecodingReducingAndScalingTheWholePicture) {
    const vcl::TBitmap original = logo_test::MakePicture(48, 36, [](int x, int y) {
        return RGB(static_cast<uint8_t>(x * 5), static_cast<uint8_t>(y * 7),
                   static_cast<uint8_t>((x ^ y) * 9));
    });
    const auto file = logo_test::MakeJpeg(original, 90);
    for (auto button :
         {JpegDepthButton::rb24bit, JpegDepthButton::rb16bit, JpegDepthButton::rb8bit}) {
        // 64 × 48 centres the 48 × 36 picture and 48 × 36 matches it exactly. 20 × 50 and 31 × 17
        // stretch it.
        for (auto [dw, dh] : {std::pair{64, 48}, {48, 36}, {20, 50}, {31, 17}}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(button)) + ": " + std::to_string(dw) +
                         " x " + std::to_string(dh));
            // On a 24-bit screen all buttons are enabled, so each button keeps its own depth.
            const logo::JpegColourChoice colours = logo::ChooseJpegColours(24, button);
            const logo::ImportedPicture imported = logo::ImportJpeg(file, colours, dw, dh);
            vcl::TJPEGImage decoder;
            decoder.SetPixelFormat(colours.decoderFormat);
            decoder.LoadFromBytes(file);
            // Reference result: decode in decoderFormat, then convert the whole picture to
            // bitmapFormat.
            vcl::TBitmap whole = decoder.TakeBitmap();
            whole.SetPixelFormat(colours.bitmapFormat);
            EXPECT_EQ(imported.picture.PixelFormat(), whole.PixelFormat());
            EXPECT_EQ(imported.picture.Palette(), whole.Palette());
            EXPECT_EQ(imported.picture.Pixels(), whole.Pixels());
            EXPECT_EQ(imported.scaled.Pixels(), CanvasScaled(whole, dw, dh).Pixels());
        }
    }
}

TEST(PreviewImports, Rle8SplbSplc) {
    const std::vector<TColor> palette = {RGB(0, 0, 0), RGB(0xFF, 0, 0)};
    // Run of three of index 1, which is red, then 0 1 to end the bitmap.
    BmpSpec rle{.width = 3,
                .height = 1,
                .bitCount = 8,
                .compression = 1,
                .palette = palette,
                .pixelData = {3, 1, 0, 1}};
    logo::PreviewPicture p = logo::ImportRle8(MakeBmp(rle));
    EXPECT_TRUE(p.recognised);
    EXPECT_EQ(p.bitCount, 8);
    EXPECT_EQ(p.picture.Pixels(), std::vector<TColor>(3, RGB(0xFF, 0, 0)));

    // An uncompressed bitmap named .RLE previews black at its size.
    BmpSpec plain{.width = 2, .height = 2, .bitCount = 24, .pixelData = logo_test::Bytes(16, 0xFF)};
    p = logo::ImportRle8(MakeBmp(plain));
    EXPECT_TRUE(p.recognised);
    EXPECT_EQ(p.bitCount, 24);
    EXPECT_EQ(p.picture.Pixels(), std::vector<TColor>(4, 0));

    // A palette that the pixel-data offset cuts to nothing draws black.
    logo_test::Bytes noPalette = MakeBmp(rle);
    // Byte 10 holds the pixel-data offset. 54 is the size of the file and info headers alone,
    // which leaves no room for the palette.
    noPalette[10] = 54;
    p = logo::ImportRle8(noPalette);
    EXPECT_EQ(p.picture.Width(), 3);

    // Sixty bytes of 'x' match none of the three formats' headers.
    EXPECT_FALSE(logo::ImportRle8(logo_test::Bytes(60, 'x')).recognised);
    EXPECT_FALSE(logo::ImportSplb(logo_test::Bytes(60, 'x')).recognised);
    EXPECT_FALSE(logo::ImportSplc(logo_test::Bytes(60, 'x')).recognised);

    const vcl::TBitmap picture = logo_test::MakePicture(5, 4, [](int x, int y) {
        return RGB(static_cast<uint8_t>(x), static_cast<uint8_t>(y), 1);
    });
    // Encoding and then importing must give back the same pixels exactly, at 24 bits for SPLB.
    p = logo::ImportSplb(logo::EncodeSplb(picture, 5, 4));
    EXPECT_TRUE(p.recognised);
    EXPECT_EQ(p.bitCount, 24);
    EXPECT_EQ(p.picture.Pixels(), picture.Pixels());
    p = logo::ImportSplc(logo::EncodeSplc(picture, 5, 4));
    EXPECT_EQ(p.picture.Pixels(), picture.Pixels());
}

// Files far smaller than the sizes they declare: each run covers at most 255 pixels, so a
// size beyond what the runs present can cover is refused before any pixel is allocated.
TEST(PreviewImports, SizesTheDataCannotDescribeAreRefused) {
    using Import = logo::PreviewPicture (*)(std::span<const uint8_t>);
    // Header: 'Splb', 16-bit width and height, 32-bit record count. Only one 4-byte record
    // follows, whatever the count says.
    const auto splb = [](uint16_t width, uint16_t height, uint32_t records) {
        logo_test::Bytes file = {'S', 'p', 'l', 'b'};
        logo_test::Put16(file, width);
        logo_test::Put16(file, height);
        logo_test::Put32(file, records);
        file.insert(file.end(), {0, 0, 0xFF, 0xFF});  // one record: 255 red pixels
        return file;
    };
    // 'Splc', then width and height as little-endian 0x2000 = 8192, then data size 0xFFFFFFFF.
    logo_test::Bytes splc = {'S', 'p', 'l', 'c', 0, 0x20, 0, 0x20, 0xFF, 0xFF, 0xFF, 0xFF};
    splc.resize(logo::kSplcHeaderSize + 4, 0);
    splc[logo::kSplcHeaderSize - 8] = 1;  // 4-byte records
    // One record whose run byte is 255; its colour bytes stay zero.
    splc[logo::kSplcHeaderSize] = 0xFF;
    const BmpSpec rle{.width = 8192,
                      .height = 8192,
                      .bitCount = 8,
                      .compression = 1,
                      .palette = {RGB(0, 0, 0)},
                      .pixelData = logo_test::Bytes(6, 0)};
    BmpSpec plain = rle;
    plain.compression = 0;
    struct Row {
        const char* name;
        Import import;
        logo_test::Bytes file;
        bool refused;
    };
    // 8192 × 8192 is 67,108,864 pixels, far beyond one 255-pixel run. splb(256, 1, 1000) claims
    // 1000 records but holds one, and 256 pixels exceed that run. 255 × 1 is exactly what its run
    // covers, so it must be accepted.
    const Row rows[] = {
        {"SPLB 8192 x 8192 in 16 bytes", logo::ImportSplb, splb(8192, 8192, 1), true},
        {"SPLB counting records it does not have", logo::ImportSplb, splb(256, 1, 1000), true},
        {"SPLB of exactly its one run", logo::ImportSplb, splb(255, 1, 1), false},
        {"SPLC 8192 x 8192 in 36 bytes", logo::ImportSplc, splc, true},
        {"RLE8 8192 x 8192 in a few bytes", logo::ImportRle8, MakeBmp(rle), true},
        {"uncompressed 8192 x 8192 without its rows", logo::ImportRle8, MakeBmp(plain), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.refused) {
            EXPECT_THROW(row.import(row.file), logo::LogoSizeError);
        } else {
            EXPECT_TRUE(row.import(row.file).recognised);
        }
    }
    // The general BMP loader must refuse the same RLE8 file, with EInvalidGraphic.
    EXPECT_THROW(vcl::LoadBmp(MakeBmp(rle)), vcl::EInvalidGraphic) << "the BMP loader too";
}

}  // namespace
