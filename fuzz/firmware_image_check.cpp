// Any bytes as a firmware image, checked for both layouts: never crashes or reads out of bounds.
#include <cstddef>
#include <cstdint>

#include "domain/firmware/FileImageSource.h"
#include "domain/firmware/FirmwareImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    firmware::MemoryImageSource source(data, size);
    firmware::ImageCheckState state;
    firmware::CheckImage(source, false, state);
    firmware::CheckImage(source, true, state);
    if (state.imageValid) {
        (void)firmware::FormatRelease(state.imageRelease);
        (void)firmware::ReleaseDateProblem(state.imageRelease);
    }
    // A failed check names its fault; an image of the other layout is told as such.
    const firmware::ImageFault fault = firmware::DiagnoseImage(source, false, state);
    if ((fault == firmware::ImageFault::None) != state.imageValid ||
        firmware::WordsOf(fault).fault != fault) {
        __builtin_trap();
    }
    return 0;
}
