#pragma once
// The logo file a projector takes, made from a picture already fitted to its display: the
// model alone decides the format (SPLC for the 0x7616 model, SPLB for the others), whatever
// kind of picture the logo came from. Both front ends encode through here.
#include <cstdint>
#include <vector>

#include "platform/vcl/core/Bitmap.h"

namespace logo {

enum class LogoFormat { splb, splc };

LogoFormat LogoFormatFor(bool model7616);
// "splb" or "splc".
const char* LogoFormatName(LogoFormat format);
// The name the encoded logo is kept under beside the picture (kSplbFileName, kSplcFileName).
const char* LogoFileName(LogoFormat format);

struct EncodedLogo {
    LogoFormat format = LogoFormat::splb;
    std::vector<uint8_t> bytes;
};

// Encodes the top-left width × height pixels of `scaled` (ImportedPicture::scaled) in the
// model's format. Throws LogoSizeError (Mysplash.h) for a size the formats cannot hold.
EncodedLogo EncodeLogo(const vcl::TBitmap& scaled, bool model7616, int width, int height);

}  // namespace logo
