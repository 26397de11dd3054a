// The JPEG import on any bytes, in both decoder formats.
#include <cstdint>
#include <span>
#include <vector>

#include "domain/logo/LogoImport.h"
#include "platform/vcl/core/BmpFile.h"
#include "platform/vcl/core/JpegImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) {
        return 0;
    }
    const std::span<const uint8_t> file(data, size);
    // Declared sizes reach the decoder's own limit (TBitmap::kMaxPixels).
    for (auto button : {logo::JpegDepthButton::rb24bit, logo::JpegDepthButton::rb8bit}) {
        try {
            logo::ImportJpeg(file, logo::ChooseJpegColours(24, button), 64, 48);
        } catch (const vcl::EInvalidGraphic&) {
        }
    }
    return 0;
}
