#pragma once
// A bitmap as a 24-bit Windows bitmap file image (bottom-up rows, each padded to four
// bytes), for pictures drawn back from a logo file.
#include <cstdint>
#include <vector>

#include "platform/vcl/core/Bitmap.h"

namespace cli {

std::vector<uint8_t> EncodeBmp24(const vcl::TBitmap& bitmap);

}  // namespace cli
