#pragma once
// The firmware image (.IMG): a byte-for-byte copy of the projector's flash with a flash
// table. This reads and checks an image; it never touches the projector.
#include <array>
#include <cstdint>
#include <string>

namespace firmware {

constexpr uint32_t kFtSignature = 0x01234567;
constexpr uint32_t kHeaderSignature = 0x12345678;
constexpr uint32_t kFlashBase = 0xFE200000;      // device address of flash offset 0
constexpr uint32_t kFlashBase7616 = 0xFD000000;  // the same on a 0x7616 projector
constexpr uint32_t kBootSize = 0x4000;           // the boot area at the start of flash
constexpr uint32_t kTableOffset = 0x4000;        // layout 1: flash table right after it

constexpr size_t kTable1Size = 144;
constexpr size_t kHeaderSize = 28;
constexpr size_t kTable2Size = 336;

// Random access to the bytes of an image. Read returns the number of bytes read, fewer
// at the end of the file; a failing device throws std::runtime_error.
class ImageSource {
  public:
    virtual ~ImageSource() = default;
    virtual size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t length) = 0;
};

// The layout-1 flash table as the flash table dialog shows it.
struct FlashTable {
    uint32_t ftSignature, appCode, bootCode, osdData, splashLogo, asicConfig, appConfig,
        othersBinary, sequenceCode;
};

// Why an image fails the check of a layout, in the order the check meets them.
enum class ImageFault {
    None,
    TooShortForHeader,  // layout 2: the file ends before the image header
    NoHeader,           // layout 2: no header signature at offset 0
    TableOutside,       // layout 2: the header names a flash table the file does not hold
    TooShortForTable,   // layout 1: the file ends before the flash table at 0x4000
    NoFlashTable,       // no table signature where the flash table must be
    AppCodeOutside,     // layout 1: the table names application code the file does not hold
    AppCodeSignature,   // layout 1: the application code does not start with the signature
    ReleaseOutside,     // the table names a release record the file does not hold
    OtherLayout,        // the image fails this layout but passes the other model's
};

// A fault's stable name (lower snake case, for scripts) and its words for people.
struct ImageFaultWords {
    ImageFault fault;
    const char* name;
    const char* text;
};
const ImageFaultWords& WordsOf(ImageFault fault);

// What the check keeps between checks: the copies of the last tables read, per layout.
struct ImageCheckState {
    bool imageValid = false;
    ImageFault fault = ImageFault::None;  // why the last check failed
    std::array<uint8_t, kTable1Size> table1{};
    std::array<uint8_t, kHeaderSize> header{};
    std::array<uint8_t, kTable2Size> table2{};
    uint32_t imageRelease = 0;
};

// Checks the image for the layout of the projector model and updates `state`.
// A read that comes back short counts as a failed signature: the copy it was read into
// is cleared first, so no table data of an earlier check can make a file pass.
// Errors of the file itself propagate as std::runtime_error.
void CheckImage(ImageSource& image, bool model7616, ImageCheckState& state);

// CheckImage for the model's layout; an image that fails it is checked for the other
// layout as well (on a copy of `state`, so that layout's tables stay as they were) and,
// when it passes there, its fault is OtherLayout.
ImageFault DiagnoseImage(ImageSource& image, bool model7616, ImageCheckState& state);

FlashTable DecodeFlashTable(const std::array<uint8_t, kTable1Size>& table);

// The release record packed high byte first: year-2000, month, day, revision.
uint32_t PackRelease(const uint8_t record[4]);
// "20%02d/%02d/%02d%c" of a packed release.
std::string FormatRelease(uint32_t packed);
// Why a packed release is no date ("month 13", "day 30 of month 2", ...); empty for a
// date of 2000 to 2099 with a revision letter A to Z. The formatted text of such a record
// is no date either: a year past 99 gives more than two digits, a revision past Z no letter.
std::string ReleaseDateProblem(uint32_t packed);

// True when the image is strictly older than the projector's firmware.
inline bool ImageIsOlder(uint32_t imageRelease, uint32_t deviceRelease) {
    return imageRelease < deviceRelease;
}

}  // namespace firmware
