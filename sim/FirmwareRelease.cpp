/*
 * Finds the release of the firmware held in a simulated flash chip. It hands the chip's bytes to
 * the firmware image check as if they were an image file. FlashAsImage adapts FlashMemory to
 * firmware::ImageSource, and FirmwareRelease runs CheckImage over it and unpacks the release word.
 */
#include "sim/FirmwareRelease.h"

#include <algorithm>

#include "domain/firmware/FirmwareImage.h"

namespace sim {
namespace {

// The chip's bytes as an image file: flash offset N is file offset N.
class FlashAsImage : public firmware::ImageSource {
  public:
    explicit FlashAsImage(const FlashMemory& flash) : flash_(flash) {}

    size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t length) override {
        const std::vector<uint8_t>& bytes = flash_.Contents();
        // Reads at or past the end give 0 bytes, and a read crossing the end is shortened.
        if (offset >= bytes.size()) {
            return 0;
        }
        const size_t count = std::min<size_t>(length, bytes.size() - offset);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), count, buffer);
        return count;
    }

  private:
    // Held by reference, so the adapter must not outlive the flash; in FirmwareRelease both live
    // within one call.
    const FlashMemory& flash_;
};

}  // namespace

std::optional<std::array<uint8_t, 4>> FirmwareRelease(const FlashMemory& flash, bool model7616) {
    FlashAsImage image(flash);
    firmware::ImageCheckState state;
    firmware::CheckImage(image, model7616, state);
    if (!state.imageValid) {
        return std::nullopt;
    }
    // The year sits in the top byte: 0x07030102 unpacks to {7, 3, 1, 2}.
    const uint32_t packed = state.imageRelease;
    return std::array<uint8_t, 4>{static_cast<uint8_t>(packed >> 24),
                                  static_cast<uint8_t>(packed >> 16),
                                  static_cast<uint8_t>(packed >> 8), static_cast<uint8_t>(packed)};
}

}  // namespace sim
