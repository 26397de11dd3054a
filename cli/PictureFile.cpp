#include "cli/PictureFile.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "app/logo/LogoImport.h"
#include "cli/ExitCode.h"
#include "platform/vcl/core/Paths.h"

namespace cli {
namespace {

struct KindRow {
    const char* extension;
    FileKind kind;
    const char* name;
};
constexpr KindRow kKinds[] = {
    {".IMG", FileKind::FirmwareImage, "firmware"},
    {".BMP", FileKind::Bmp, "bmp"},
    {".JPG", FileKind::Jpeg, "jpeg"},
    {".JPEG", FileKind::Jpeg, "jpeg"},
    {".RLE", FileKind::Rle, "rle"},
    {".SPLB", FileKind::Splb, "splb"},
    {".SPLC", FileKind::Splc, "splc"},
};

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

LoadedPicture FromImport(logo::ImportedPicture imported) {
    return {std::move(imported.picture), std::move(imported.scaled), imported.bitCount,
            std::move(imported.sizeText)};
}

LoadedPicture FromPreview(const logo::PreviewPicture& preview, FileKind kind, int width,
                          int height) {
    if (!preview.recognised) {
        throw Failure(ExitCode::FileInvalid,
                      std::string("not a ") + KindName(kind) + " picture (wrong type or magic)");
    }
    LoadedPicture loaded;
    loaded.picture = preview.picture;
    loaded.scaled = logo::ScaleToDisplay(preview.picture, width, height);
    loaded.bitCount = preview.bitCount;
    loaded.sizeText =
        logo::SizeText(preview.picture.Width(), preview.picture.Height(), preview.bitCount);
    return loaded;
}

LoadedPicture Import(FileKind kind, std::span<const uint8_t> file, int width, int height,
                     int jpegDepth) {
    switch (kind) {
        case FileKind::Bmp:
            return FromImport(logo::ImportBmp(file, width, height));
        case FileKind::Jpeg:
            return FromImport(logo::ImportJpeg(
                file, logo::ChooseJpegColours(kScreenDepth, DepthButton(jpegDepth)), width,
                height));
        case FileKind::Rle:
            return FromPreview(logo::ImportRle8(file), kind, width, height);
        case FileKind::Splb:
            return FromPreview(logo::ImportSplb(file), kind, width, height);
        case FileKind::Splc:
            return FromPreview(logo::ImportSplc(file), kind, width, height);
        default:
            throw Failure(ExitCode::FileInvalid, "not a picture");
    }
}

}  // namespace

FileKind KindOfFile(const std::string& path) {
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
    try {
        return Import(kind, file, width, height, jpegDepth);
    } catch (const Failure&) {
        throw;
    } catch (const std::exception& error) {
        throw Failure(ExitCode::FileInvalid,
                      std::string("Image file error!!! (") + error.what() + ")");
    }
}

}  // namespace cli
