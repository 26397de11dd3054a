/*
 * Builds a 24-bit BMP file in memory: a 14-byte file header, a 40-byte info header, then the pixel
 * rows from the bottom one up in blue, green, red order. Put16 and Put32 write their values
 * little-endian.
 */
#include "cli/BmpWriter.h"

namespace cli {
namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint16_t kBitCount = 24;

void Put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    Put16(out, static_cast<uint16_t>(value));
    Put16(out, static_cast<uint16_t>(value >> 16));
}

}  // namespace

std::vector<uint8_t> EncodeBmp24(const vcl::TBitmap& bitmap) {
    const auto width = static_cast<uint32_t>(bitmap.Width());
    const auto height = static_cast<uint32_t>(bitmap.Height());
    // Rounds each row up to a multiple of four bytes: width 5 gives 15 bytes, padded to 16; width
    // 4 stays at 12.
    const uint32_t rowSize = (width * 3 + 3) & ~3u;
    const uint32_t pixelOffset = kFileHeaderSize + kInfoHeaderSize;
    // For a 5 × 2 bitmap: 54 + 16 × 2 = 110 bytes.
    const uint32_t fileSize = pixelOffset + rowSize * height;
    std::vector<uint8_t> out;
    out.reserve(fileSize);
    Put16(out, 0x4D42);  // "BM"
    Put32(out, fileSize);
    Put32(out, 0);
    Put32(out, pixelOffset);
    Put32(out, kInfoHeaderSize);
    Put32(out, width);
    // A positive height marks the rows as stored bottom-up, which is why the loop below starts
    // from the last row.
    Put32(out, height);
    Put16(out, 1);
    Put16(out, kBitCount);
    Put32(out, 0);  // BI_RGB
    Put32(out, rowSize * height);
    Put32(out, 2835);  // 72 dots per inch
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    // Post-decrement runs from height - 1 down to 0 without wrapping; a zero height writes no
    // rows.
    for (uint32_t row = height; row-- > 0;) {
        const vcl::TColor* pixels = bitmap.ScanLine(static_cast<int>(row));
        for (uint32_t x = 0; x < width; ++x) {
            out.push_back(vcl::GetBValue(pixels[x]));
            out.push_back(vcl::GetGValue(pixels[x]));
            out.push_back(vcl::GetRValue(pixels[x]));
        }
        // Adds between zero and three zero bytes to reach rowSize.
        out.resize(out.size() + (rowSize - width * 3), 0);
    }
    return out;
}

}  // namespace cli
