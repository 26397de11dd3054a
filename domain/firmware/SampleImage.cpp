/*
 * Builds a firmware image of the requested size, fills it with a seeded xorshift pattern, then
 * overwrites the release record at 0x7000 and the words one of two flash layouts needs. PutLe32
 * stores little-endian words at file offsets. The addresses it stores are a flash base plus a file
 * offset, so the image's tables point back into the image itself. Layout 2 (model7616) chains a
 * header at offset 0 to a second table at 0x100, while layout 1 uses one table at kTableOffset
 * that points to the application at 0x6000 and to the release record.
 */
#include "domain/firmware/SampleImage.h"

#include <algorithm>
#include <stdexcept>

#include "domain/firmware/FirmwareImage.h"

namespace firmware {
namespace {

// Least significant byte first: 0x12345678 is stored as 78 56 34 12. The caller keeps offset + 4
// within the image.
void PutLe32(std::vector<uint8_t>& image, uint32_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        image[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// A cheap pseudo-random fill (xorshift), so that blocks differ from one another.
void FillPattern(std::vector<uint8_t>& image, uint32_t seed) {
    // A zero xorshift state stays zero forever, which would make the whole fill zero, so seed 0 is
    // replaced by 1.
    uint32_t x = seed != 0 ? seed : 1;
    for (auto& byte : image) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = static_cast<uint8_t>(x);
    }
}

constexpr uint32_t kAppOffset = 0x6000;
constexpr uint32_t kReleaseOffset = 0x7000;
constexpr uint32_t kTable2Offset = 0x100;

}  // namespace

std::vector<uint8_t> MakeSampleImage(const SampleImageSpec& spec) {
    // The release record at 0x7000 and the words written below it must lie inside the buffer.
    if (spec.size < 0x8000) {
        throw std::invalid_argument("a sample image needs at least 0x8000 bytes");
    }
    std::vector<uint8_t> image(spec.size);
    FillPattern(image, spec.seed);
    // The release is copied before the layout branch, so both layouts carry it.
    std::copy(std::begin(spec.release), std::end(spec.release), image.begin() + kReleaseOffset);
    if (spec.model7616) {
        PutLe32(image, 0x00, kHeaderSignature);
        PutLe32(image, 0x14, kFlashBase7616 + kTable2Offset);
        PutLe32(image, kTable2Offset, kFtSignature);
        PutLe32(image, kTable2Offset + 0xE4, kFlashBase7616 + kReleaseOffset);
        return image;
    }
    // Layout 1's table is zeroed first, so the fields not set below read as zero rather than as
    // pattern bytes.
    std::fill(image.begin() + kTableOffset, image.begin() + kTableOffset + kTable1Size, 0);
    PutLe32(image, kTableOffset + 0x00, kFtSignature);
    PutLe32(image, kTableOffset + 0x04, kFlashBase + kAppOffset);
    PutLe32(image, kTableOffset + 0x08, kFlashBase);
    PutLe32(image, kTableOffset + 0x0C, kFlashBase + 0x10000);
    PutLe32(image, kTableOffset + 0x20, kFlashBase + 0x180000);
    PutLe32(image, kTableOffset + 0x70, kFlashBase + kReleaseOffset);
    PutLe32(image, kAppOffset, kFtSignature);
    return image;
}

}  // namespace firmware
