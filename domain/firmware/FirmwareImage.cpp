/*
 * Checks a firmware image against one of two flash layouts, reading through ImageSource only the
 * header, flash table, application signature and release record each layout needs. CheckImage
 * chooses layout 2 for a 0x7616 model and layout 1 otherwise, leaving the fault and copies of the
 * tables it read in ImageCheckState. DiagnoseImage repeats a failed check for the other layout on
 * a copy, to tell an image for the other model from a broken one. A release record packs year,
 * month, day and revision into one word, which FormatRelease prints and ReleaseDateProblem checks.
 */
#include "domain/firmware/FirmwareImage.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace firmware {
namespace {

// Little-endian: the bytes 78 56 34 12 give 0x12345678.
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Reads exactly `length` bytes into `buffer`, cleared first; false on a short read.
bool ReadExact(ImageSource& image, uint32_t offset, uint8_t* buffer, size_t length) {
    std::memset(buffer, 0, length);
    // A short read leaves the cleared bytes, which can never match a signature.
    return image.ReadAt(offset, buffer, length) == length;
}

// Kept in enum order. The names are what scripts see, and two faults share "too_short".
constexpr ImageFaultWords kFaultWords[] = {
    {ImageFault::None, "none", "the image passes the check"},
    {ImageFault::TooShortForHeader, "too_short",
     "too short: the file ends before the image header (28 bytes at offset 0)"},
    {ImageFault::NoHeader, "no_header",
     "wrong signature: no image header (0x12345678) at offset 0"},
    {ImageFault::TableOutside, "table_outside_file",
     "the image header names a flash table the file does not hold"},
    {ImageFault::TooShortForTable, "too_short",
     "too short: the file ends before the flash table (144 bytes at offset 0x4000)"},
    {ImageFault::NoFlashTable, "no_flash_table",
     "no flash table: its signature 0x01234567 is missing"},
    {ImageFault::AppCodeOutside, "application_code_outside_file",
     "the flash table names application code the file does not hold"},
    {ImageFault::AppCodeSignature, "wrong_application_signature",
     "wrong signature: the application code does not start with 0x01234567"},
    {ImageFault::ReleaseOutside, "release_outside_file",
     "the flash table names a release record the file does not hold"},
    {ImageFault::OtherLayout, "other_layout", "the image has the flash layout of another model"},
};

ImageFault ReadRelease(ImageSource& image, uint32_t offset, uint32_t& release) {
    uint8_t record[4];
    if (!ReadExact(image, offset, record, sizeof record)) {
        return ImageFault::ReleaseOutside;
    }
    release = PackRelease(record);
    return ImageFault::None;
}

// Layout 2: a header at offset 0 names the flash table; the table names the release.
ImageFault CheckLayout2(ImageSource& image, ImageCheckState& state) {
    // Layout 2 reads the header, then the table at the address the header names, then the release
    // at the address the table names.
    if (!ReadExact(image, 0, state.header.data(), kHeaderSize)) {
        return ImageFault::TooShortForHeader;
    }
    if (Le32(&state.header[0]) != kHeaderSignature) {
        return ImageFault::NoHeader;
    }
    // The header's word at 0x14 is a device address. An address of 0xFD004000, for example, gives
    // file offset 0x4000. An address below the base wraps to an offset near 4 GiB, which the read
    // finds past the end of the file.
    const uint32_t tableOffset = Le32(&state.header[0x14]) - kFlashBase7616;
    if (!ReadExact(image, tableOffset, state.table2.data(), kTable2Size)) {
        return ImageFault::TableOutside;
    }
    if (Le32(&state.table2[0]) != kFtSignature) {
        return ImageFault::NoFlashTable;
    }
    // The table's word at 0xE4 is the release record's device address.
    return ReadRelease(image, Le32(&state.table2[0xE4]) - kFlashBase7616, state.imageRelease);
}

// Layout 1: the table sits at 0x4000 and the application code starts with its signature.
ImageFault CheckLayout1(ImageSource& image, ImageCheckState& state) {
    if (!ReadExact(image, kTableOffset, state.table1.data(), kTable1Size)) {
        return ImageFault::TooShortForTable;
    }
    if (Le32(&state.table1[0]) != kFtSignature) {
        return ImageFault::NoFlashTable;
    }
    uint8_t appStart[4];
    // The table's word at 0x04, appCode in DecodeFlashTable, is the device address of the
    // application code. Subtracting kFlashBase gives its file offset.
    if (!ReadExact(image, Le32(&state.table1[0x04]) - kFlashBase, appStart, sizeof appStart)) {
        return ImageFault::AppCodeOutside;
    }
    if (Le32(appStart) != kFtSignature) {
        return ImageFault::AppCodeSignature;
    }
    // The release record's address is the word at 0x70, the one DecodeFlashTable names
    // othersBinary.
    return ReadRelease(image, Le32(&state.table1[0x70]) - kFlashBase, state.imageRelease);
}

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must be 1 to 12, because it indexes kDays. ReleaseDateProblem checks the month before it
// calls this.
int DaysIn(int month, int year) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

const ImageFaultWords& WordsOf(ImageFault fault) {
    for (const ImageFaultWords& words : kFaultWords) {
        if (words.fault == fault) {
            return words;
        }
    }
    // A value missing from the table gets the words of None.
    return kFaultWords[0];
}

void CheckImage(ImageSource& image, bool model7616, ImageCheckState& state) {
    // Cleared first, so a check that throws leaves the image invalid.
    state.imageValid = false;
    // A release record that lies outside the file makes the image unusable as well:
    // the table would name data the image does not hold.
    state.fault = model7616 ? CheckLayout2(image, state) : CheckLayout1(image, state);
    state.imageValid = state.fault == ImageFault::None;
}

ImageFault DiagnoseImage(ImageSource& image, bool model7616, ImageCheckState& state) {
    CheckImage(image, model7616, state);
    if (state.imageValid) {
        return ImageFault::None;
    }
    // state keeps the fault of the model's own layout even when OtherLayout is returned.
    ImageCheckState other = state;
    CheckImage(image, !model7616, other);
    return other.imageValid ? ImageFault::OtherLayout : state.fault;
}

FlashTable DecodeFlashTable(const std::array<uint8_t, kTable1Size>& t) {
    return FlashTable{Le32(&t[0x00]), Le32(&t[0x04]), Le32(&t[0x08]),
                      Le32(&t[0x0C]), Le32(&t[0x20]), Le32(&t[0x40]),
                      Le32(&t[0x60]), Le32(&t[0x70]), Le32(&t[0x80])};
}

// The record {5, 13, 1, 0} packs to 0x050D0100.
uint32_t PackRelease(const uint8_t record[4]) {
    return static_cast<uint32_t>(record[0]) << 24 | static_cast<uint32_t>(record[1]) << 16 |
           static_cast<uint32_t>(record[2]) << 8 | record[3];
}

std::string FormatRelease(uint32_t packed) {
    char text[32];
    // The revision byte becomes a letter: 0 gives 'A' and 2 gives 'C'.
    std::snprintf(text, sizeof text, "20%02d/%02d/%02d%c", static_cast<int>(packed >> 24),
                  static_cast<int>(packed >> 16 & 0xFF), static_cast<int>(packed >> 8 & 0xFF),
                  static_cast<char>('A' + (packed & 0xFF)));
    return text;
}

std::string ReleaseDateProblem(uint32_t packed) {
    const int year = static_cast<int>(packed >> 24);
    const int month = static_cast<int>(packed >> 16 & 0xFF);
    const int day = static_cast<int>(packed >> 8 & 0xFF);
    const int revision = static_cast<int>(packed & 0xFF);
    // The checks run in order and the first failing field is named. For example, 0x050D0100 gives
    // "month 13", and month 2 with day 30 gives "day 30 of month 2".
    if (year > 99) {
        return "year " + std::to_string(2000 + year) + " is past 2099";
    }
    if (month < 1 || month > 12) {
        return "month " + std::to_string(month);
    }
    // The leap-year rule is applied to the full year, 2000 plus the packed year.
    if (day < 1 || day > DaysIn(month, 2000 + year)) {
        return "day " + std::to_string(day) + " of month " + std::to_string(month);
    }
    if (revision >= 26) {
        return "revision " + std::to_string(revision) + " is no letter A to Z";
    }
    return "";
}

}  // namespace firmware
