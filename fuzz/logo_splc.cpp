// The .SPLC preview import on any bytes.
#include <cstdint>
#include <span>

#include "domain/logo/LogoImport.h"
#include "domain/logo/Mysplash.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> file(data, size);
    // No bound on the declared size here: the importer's own limits keep every run small.
    try {
        logo::ImportSplc(file);
    } catch (const logo::LogoSizeError&) {
    }
    return 0;
}
