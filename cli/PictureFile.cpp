/*
 * Tells a file's kind by its extension (KindOfFile) or, lacking a name, by its first bytes
 * (KindOfContent), and loads pictures for a logo. The kKinds table ties each extension to a kind,
 * a printed name and an import kind. KindName and PictureKindOf search that table by kind.
 * LoadPicture maps the kind to an import kind, refuses kinds without one, and turns any exception
 * from logo::ImportPicture into a Failure with ExitCode::FileInvalid naming the kind.
 */
#include "cli/PictureFile.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "cli/ExitCode.h"
#include "domain/logo/Mysplash.h"
#include "platform/vcl/core/Paths.h"

namespace cli {
namespace {

struct KindRow {
    const char* extension;
    FileKind kind;
    const char* name;
    logo::PictureKind picture;
};
// Lookups by kind take the first matching row; .JPG and .JPEG both give Jpeg with the same name,
// so the order between them does not change a result.
constexpr KindRow kKinds[] = {
    {".IMG", FileKind::FirmwareImage, "firmware", logo::PictureKind::none},
    {".BMP", FileKind::Bmp, "bmp", logo::PictureKind::bmp},
    {".JPG", FileKind::Jpeg, "jpeg", logo::PictureKind::jpeg},
    {".JPEG", FileKind::Jpeg, "jpeg", logo::PictureKind::jpeg},
    {".RLE", FileKind::Rle, "rle", logo::PictureKind::rle8},
    {".SPLB", FileKind::Splb, "splb", logo::PictureKind::splb},
    {".SPLC", FileKind::Splc, "splc", logo::PictureKind::splc},
};

struct MagicRow {
    std::string_view magic;
    FileKind kind;
};
// Tried in order and the first match wins; no magic here is a prefix of another.
constexpr MagicRow kMagics[] = {
    {"BM", FileKind::Bmp},
    {"\xFF\xD8\xFF", FileKind::Jpeg},
    {"Splb", FileKind::Splb},
    {"Splc", FileKind::Splc},
};
// Where a bitmap's info header keeps its compression.
constexpr size_t kBmpCompressionAt = 30;

// Both sides are compared as unsigned bytes, since a char such as '\xFF' may be negative where
// char is signed.
bool StartsWith(std::span<const uint8_t> head, std::string_view magic) {
    return head.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), head.begin(),
                      [](char m, uint8_t b) { return static_cast<uint8_t>(m) == b; });
}

// Assembles a little-endian 32-bit value from the first four bytes; the caller checks that four
// are there.
uint32_t Le32(std::span<const uint8_t> p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// FirmwareImage and Unknown yield PictureKind::none, which LoadPicture refuses.
logo::PictureKind PictureKindOf(FileKind kind) {
    for (const KindRow& row : kKinds) {
        if (row.kind == kind) {
            return row.picture;
        }
    }
    return logo::PictureKind::none;
}

// Any depth other than 8 or 16 selects the 24-bit button; the --depth check admits only 24, 16 and
// 8.
logo::JpegDepthButton DepthButton(int depth) {
    switch (depth) {
        case 8:
            return logo::JpegDepthButton::rb8bit;
        case 16:
            return logo::JpegDepthButton::rb16bit;
        default:
            return logo::JpegDepthButton::rb24bit;
    }
}

// A true-colour screen: the depth buttons are all offered, as on today's desktops.
constexpr int kScreenDepth = 24;

}  // namespace

FileKind KindOfFile(const std::string& path) {
    // The extension is uppercased, so "logo.jpg" matches ".JPG".
    std::string extension = vcl::ExtractFileExt(path);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    for (const KindRow& row : kKinds) {
        if (extension == row.extension) {
            return row.kind;
        }
    }
    return FileKind::Unknown;
}

FileKind KindOfContent(std::span<const uint8_t> head) {
    for (const MagicRow& row : kMagics) {
        if (!StartsWith(head, row.magic)) {
            continue;
        }
        // A bitmap counts as RLE only when its head reaches the compression field, which is why
        // kContentHeadSize is this offset plus four; a shorter head stays Bmp.
        const bool rle = row.kind == FileKind::Bmp && head.size() >= kBmpCompressionAt + 4 &&
                         Le32(head.subspan(kBmpCompressionAt)) == logo::kBiRle8;
        return rle ? FileKind::Rle : row.kind;
    }
    // With no magic matched, the firmware check that follows gives the reason.
    return FileKind::FirmwareImage;
}

const char* KindName(FileKind kind) {
    for (const KindRow& row : kKinds) {
        if (row.kind == kind) {
            return row.name;
        }
    }
    return "unknown";
}

LoadedPicture LoadPicture(FileKind kind, std::span<const uint8_t> file, int width, int height,
                          int jpegDepth) {
    const logo::PictureKind picture = PictureKindOf(kind);
    // Non-pictures are refused before the import is tried.
    if (picture == logo::PictureKind::none) {
        throw Failure(ExitCode::FileInvalid, "not a picture");
    }
    try {
        return logo::ImportPicture(picture, file,
                                   logo::ChooseJpegColours(kScreenDepth, DepthButton(jpegDepth)),
                                   width, height);
    } catch (const std::exception& error) {
        // The kind's name goes into the message, e.g. "Image file error!!! (bmp: ...)".
        throw Failure(ExitCode::FileInvalid, std::string("Image file error!!! (") + KindName(kind) +
                                                 ": " + error.what() + ")");
    }
}

void NoteIfIncomplete(const LoadedPicture& picture, const Output& output) {
    // Passed through Note, so --quiet drops it.
    if (picture.cutShort) {
        output.Note("The picture file is incomplete: the part missing at its end shows grey.");
    }
}

}  // namespace cli
