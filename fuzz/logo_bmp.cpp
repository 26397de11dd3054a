// The bitmap loader and the BMP import on any bytes.
#include <cstdint>
#include <span>

#include "domain/logo/LogoImport.h"
#include "domain/logo/Mysplash.h"
#include "platform/vcl/core/BmpFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // No bound on the declared size here: the loader's own limits keep every run small.
    try {
        // A small display keeps each run fast; the scaling is the same at any size.
        logo::ImportBmp(std::span<const uint8_t>(data, size), 64, 48);
    } catch (const vcl::EInvalidGraphic&) {
    }
    return 0;
}
