// The .RLE preview import: bitmap headers, palette conversion and DrawRle8 on any bytes.
#include <cstdint>
#include <span>
#include <stdexcept>

#include "domain/logo/LogoImport.h"
#include "domain/logo/Mysplash.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> file(data, size);
    // No bound on the declared size here: the importer's own limits keep every run small.
    try {
        logo::ImportRle8(file);
    } catch (const std::invalid_argument&) {  // a size the data cannot describe, or negative
    } catch (const std::length_error&) {
    }
    return 0;
}
