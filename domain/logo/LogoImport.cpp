/*
 * Turns picture files into an ImportedPicture holding the picture, a display-sized logo and a size
 * text. BMP and JPEG go through their decoders. RLE8, SPLB and SPLC are drawn from their own
 * records, but only after the declared size has been checked against what the data could cover.
 * Every kind ends in a DisplayScaler, which fills the logo with the picture's top-left colour and
 * then centres or stretches the picture as PlaceOnDisplay decides. ChooseJpegColours sets the
 * decoder and bitmap formats that the JPEG path uses later.
 */
#include "domain/logo/LogoImport.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "domain/logo/DisplayScaler.h"
#include "domain/logo/Mysplash.h"
#include "platform/vcl/core/BmpFile.h"

namespace logo {
namespace {

// RLE8 indices are single bytes, so no more than 256 palette entries are ever read.
constexpr int kBmpPaletteLimit = 256;

// All depth-dependent fields are set together so they cannot disagree. A depth of 8 decodes in
// 8-bit mode. Depths of 16 and 24 both decode at 24 bits and differ only in the bitmap format.
JpegColourChoice Depth(JpegColourChoice choice, int depth) {
    choice.depth = depth;
    choice.decoderFormat = depth == 8 ? vcl::jf8Bit : vcl::jf24Bit;
    choice.bitmapFormat = depth == 8 ? vcl::pf8bit : depth == 16 ? vcl::pf16bit : vcl::pf24bit;
    choice.checked = depth == 8    ? JpegDepthButton::rb8bit
                     : depth == 16 ? JpegDepthButton::rb16bit
                                   : JpegDepthButton::rb24bit;
    return choice;
}

// Refuses a declared size that more than `drawable` pixels would be needed to describe.
void CheckDescribable(int64_t width, int64_t height, uint64_t drawable, const char* kind) {
    // Sizes that are not positive pass through to SetSize. The product is taken in 64 bits, so two
    // 32-bit sizes cannot overflow.
    if (width > 0 && height > 0 &&
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > drawable) {
        throw LogoSizeError(std::string(kind) + " size larger than its data can describe");
    }
}

// The most pixels `records` runs can cover.
uint64_t RunPixels(uint64_t records) {
    // kMaxRun is the longest run one record holds; with 255, for example, 10 records cover at most
    // 2550 pixels.
    return records * kMaxRun;
}

// The bits per pixel a bitmap file's header gives: the core header (12 bytes) has them at
// file offset 24, the information headers at 28. 0 for a file too short to tell.
int BmpFileBitCount(std::span<const uint8_t> file) {
    constexpr size_t kHeaderSizeAt = 14;
    if (file.size() < kHeaderSizeAt + 4) {
        return 0;
    }
    const bool core = file[kHeaderSizeAt] == 12 && file[kHeaderSizeAt + 1] == 0 &&
                      file[kHeaderSizeAt + 2] == 0 && file[kHeaderSizeAt + 3] == 0;
    const size_t at = core ? 24 : 28;
    // A little-endian 16-bit read: the bytes 0x18 0x00 give 24.
    return file.size() < at + 2 ? 0 : file[at] | file[at + 1] << 8;
}

ImportedPicture Fitted(const PreviewPicture& preview, int displayWidth, int displayHeight) {
    // The preview-only imports return an unrecognised result, but on this fitted path a wrong type
    // or magic throws.
    if (!preview.recognised) {
        throw vcl::EInvalidGraphic("not a picture of its kind");
    }
    ImportedPicture result;
    result.picture = preview.picture;
    result.bitCount = preview.bitCount;
    result.fileBitCount = preview.bitCount;
    result.scaled = ScaleToDisplay(result.picture, displayWidth, displayHeight);
    result.sizeText = SizeText(result.picture.Width(), result.picture.Height(), result.bitCount);
    return result;
}

}  // namespace

Placement PlaceOnDisplay(int pictureWidth, int pictureHeight, int displayWidth, int displayHeight) {
    // The picture must be strictly smaller in both directions to be centred. For example, 100×50
    // on a 320×240 display lands at left 110, top 95, and odd remainders round down. A picture
    // exactly as wide as the display is stretched, even when it is shorter.
    if (pictureWidth < displayWidth && pictureHeight < displayHeight) {
        const int left = (displayWidth - pictureWidth) / 2;
        const int top = (displayHeight - pictureHeight) / 2;
        return {true, vcl::TRect{left, top, left + pictureWidth, top + pictureHeight}};
    }
    return {false, vcl::TRect{0, 0, displayWidth, displayHeight}};
}

vcl::TBitmap ScaleToDisplay(const vcl::TBitmap& picture, int displayWidth, int displayHeight) {
    DisplayScaler scaler(picture.Width(), picture.Height(), displayWidth, displayHeight);
    // DisplayScaler needs rows in order from the top.
    for (int y = 0; y < picture.Height(); ++y) {
        scaler.AddRow(y, picture.ScanLine(y));
    }
    return scaler.Finish();
}

std::string SizeText(int width, int height, int bitCount) {
    char text[64];
    // Three ints and the fixed text need at most 42 characters, so the 64-byte buffer never
    // truncates.
    std::snprintf(text, sizeof text, "%d x %d x %dbit", width, height, bitCount);
    return text;
}

int BitmapBitCount(vcl::TPixelFormat format) {
    switch (format) {
        case vcl::pf4bit:
            return 4;
        case vcl::pf8bit:
            return 8;
        case vcl::pf16bit:
            return 16;
        case vcl::pf24bit:
            return 24;
        default:
            return 0;
    }
}

JpegColourChoice ChooseJpegColours(int screenDepth, JpegDepthButton checked) {
    JpegColourChoice choice;
    // On high-colour screens a checked 24 or 16 both become 16, and only a checked 8 stays at 8.
    if (screenDepth == 15 || screenDepth == 16) {
        choice.rb24bitEnabled = false;
        return Depth(choice, checked == JpegDepthButton::rb8bit ? 8 : 16);
    }
    if (screenDepth == 24 || screenDepth == 32) {
        return Depth(choice, checked == JpegDepthButton::rb8bit    ? 8
                             : checked == JpegDepthButton::rb16bit ? 16
                                                                   : 24);
    }
    // Any other depth, including 0 for an unknown one, leaves only 8-bit.
    choice.rb24bitEnabled = false;
    choice.rb16bitEnabled = false;
    return Depth(choice, 8);
}

ImportedPicture ImportBmp(std::span<const uint8_t> file, int displayWidth, int displayHeight) {
    ImportedPicture result;
    result.picture = vcl::LoadBmp(file);
    // bitCount comes from the decoded pixel format and fileBitCount from the raw header, so the
    // two can differ.
    result.bitCount = BitmapBitCount(result.picture.PixelFormat());
    result.fileBitCount = BmpFileBitCount(file);
    result.scaled = ScaleToDisplay(result.picture, displayWidth, displayHeight);
    result.sizeText = SizeText(result.picture.Width(), result.picture.Height(), result.bitCount);
    return result;
}

ImportedPicture ImportJpeg(std::span<const uint8_t> file, const JpegColourChoice& colours,
                           int displayWidth, int displayHeight) {
    vcl::TJPEGImage jpeg;
    jpeg.SetPixelFormat(colours.decoderFormat);
    jpeg.LoadFromBytes(std::vector<uint8_t>(file.begin(), file.end()));
    // The logo is scaled from each row as it is decoded and reduced to the chosen format
    // (at 8 bits the decoder's own table stays, so none of its up to 256 colours gives way);
    // the picture itself is not read again.
    DisplayScaler scaler(jpeg.Width(), jpeg.Height(), displayWidth, displayHeight);
    ImportedPicture result;
    // The callback passes each decoded row to the scaler, so the scaler must exist before
    // TakeBitmap and be finished only after it.
    result.picture = jpeg.TakeBitmap(
        colours.bitmapFormat, [&scaler](int y, const vcl::TColor* row) { scaler.AddRow(y, row); });
    result.bitCount = colours.depth;
    result.fileBitCount = colours.depth;
    result.scaled = scaler.Finish();
    result.sizeText = SizeText(jpeg.Width(), jpeg.Height(), colours.depth);
    // A truncated JPEG still imports; the flag records that its missing rows were made up.
    result.cutShort = jpeg.CutShort();
    return result;
}

PreviewPicture ImportRle8(std::span<const uint8_t> file) {
    PreviewPicture result;
    BitmapFileHeader fileHeader;
    BitmapInfoHeader infoHeader;
    if (!ReadBmpHeaders(file, fileHeader, infoHeader)) {
        return result;
    }
    result.recognised = true;
    result.bitCount = infoHeader.biBitCount;
    // Run-length data: a run for every two bytes; anything else: at least a bit a pixel.
    const uint64_t dataSize =
        fileHeader.bfOffBits < file.size() ? file.size() - fileHeader.bfOffBits : 0;
    // For example, 1000 bytes of RLE8 data are 500 two-byte items covering at most 500 × kMaxRun
    // pixels; other data count 8 pixels a byte.
    const uint64_t drawable =
        infoHeader.biCompression == kBiRle8 ? RunPixels(dataSize / 2) : dataSize * 8;
    CheckDescribable(infoHeader.biWidth, infoHeader.biHeight, drawable, "bitmap");
    // Only RLE8 data are drawn; any other compression gets a sized picture that is left undrawn.
    result.picture.SetSize(infoHeader.biWidth, infoHeader.biHeight);
    if (infoHeader.biCompression == kBiRle8) {
        // The palette fills exactly the bytes between the headers and the pixel data.
        const int64_t entries =
            (static_cast<int64_t>(fileHeader.bfOffBits) - static_cast<int64_t>(kBmpHeadersSize)) /
            4;
        const int count = static_cast<int>(std::min<int64_t>(entries, kBmpPaletteLimit));
        const auto palette = ConvertBmpPalette(file.subspan(kBmpHeadersSize), count);
        const auto pixelData = fileHeader.bfOffBits < file.size()
                                   ? file.subspan(fileHeader.bfOffBits)
                                   : std::span<const uint8_t>();
        DrawRle8(pixelData, result.picture, palette);
    }
    return result;
}

PreviewPicture ImportSplb(std::span<const uint8_t> file) {
    PreviewPicture result;
    result.bitCount = 24;
    SplbHeader header;
    if (ReadSplbHeader(file, header)) {
        result.recognised = true;
        const uint64_t records =
            std::min<uint64_t>(header.recordCount, (file.size() - kSplbHeaderSize) / 4);
        CheckDescribable(header.width, header.height, RunPixels(records), "SPLB");
        result.picture.SetSize(header.width, header.height);
        DrawSplb(file, result.picture, header);
    }
    return result;
}

PreviewPicture ImportSplc(std::span<const uint8_t> file) {
    PreviewPicture result;
    result.bitCount = 24;
    SplcHeader header;
    if (ReadSplcHeader(file, header)) {
        result.recognised = true;
        // Format 2 has a run byte plus a 5-6-5 colour, 3 bytes in all; any other value is read as
        // 4-byte records.
        const uint64_t recordSize = header.recordFormat == 2 ? 3 : 4;
        const uint64_t data = std::min<uint64_t>(header.dataSize, file.size() - kSplcHeaderSize);
        CheckDescribable(header.width, header.height, RunPixels(data / recordSize), "SPLC");
        result.picture.SetSize(header.width, header.height);
        DrawSplc(file, result.picture, header);
    }
    return result;
}

PictureKind PictureKindOf(std::string_view extension) {
    // The match ignores case because a copy is upper-cased; the unsigned char cast keeps toupper
    // defined for bytes above 127.
    std::string upper(extension);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    static constexpr std::pair<std::string_view, PictureKind> kKinds[] = {
        {".BMP", PictureKind::bmp},   {".JPG", PictureKind::jpeg},  {".JPEG", PictureKind::jpeg},
        {".SPLB", PictureKind::splb}, {".SPLC", PictureKind::splc}, {".RLE", PictureKind::rle8},
    };
    // Only an exact match counts, so a missing dot or any extra text gives none.
    for (const auto& [name, kind] : kKinds) {
        if (upper == name) {
            return kind;
        }
    }
    return PictureKind::none;
}

ImportedPicture ImportPicture(PictureKind kind, std::span<const uint8_t> file,
                              const JpegColourChoice& colours, int displayWidth,
                              int displayHeight) {
    // The three preview formats go through Fitted, which throws for an unrecognised header.
    switch (kind) {
        case PictureKind::bmp:
            return ImportBmp(file, displayWidth, displayHeight);
        case PictureKind::jpeg:
            return ImportJpeg(file, colours, displayWidth, displayHeight);
        case PictureKind::splb:
            return Fitted(ImportSplb(file), displayWidth, displayHeight);
        case PictureKind::splc:
            return Fitted(ImportSplc(file), displayWidth, displayHeight);
        case PictureKind::rle8:
            return Fitted(ImportRle8(file), displayWidth, displayHeight);
        case PictureKind::none:
            break;
    }
    // none, and any value outside the enum, ends up here.
    throw vcl::EInvalidGraphic("not a picture file");
}

}  // namespace logo
