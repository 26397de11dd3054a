#pragma once
// The files the commands take, told apart by their extension as the window's file load
// tells them, and the pictures read for a logo the way the window's imports read them.
#include <cstdint>
#include <span>
#include <string>

#include "platform/vcl/core/Bitmap.h"

namespace cli {

enum class FileKind { FirmwareImage, Bmp, Jpeg, Rle, Splb, Splc, Unknown };

FileKind KindOfFile(const std::string& path);
// "firmware", "bmp", "jpeg", "rle", "splb", "splc".
const char* KindName(FileKind kind);

struct LoadedPicture {
    vcl::TBitmap picture;  // at its own size
    vcl::TBitmap scaled;   // fitted to the display, the logo's source
    int bitCount = 0;      // as the window prints it in the size text
    std::string sizeText;  // "%d x %d x %dbit"
};

// Reads a picture and fits it to a width × height display. BMP and JPEG go through the
// window's imports; RLE, SPLB and SPLC pictures, which the window only previews, are
// fitted by the same rule. `jpegDepth` is 24, 16 or 8. Throws a Failure with exit code 3
// for a file that is not a picture of its kind.
LoadedPicture LoadPicture(FileKind kind, std::span<const uint8_t> file, int width, int height,
                          int jpegDepth);

}  // namespace cli
