/*
 * Builds the monitor's lines and the window captions as strings from values the projector reports,
 * with FormatText as the shared printf helper capped at 255 characters. Each information line
 * takes an optional and prints its label with "unknown" when the value is empty. LogoAddressUsable
 * turns a device address into a flash offset through the window base and tests the logo rules on
 * that offset.
 */
#include "domain/info/InfoText.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <utility>

namespace shell {
namespace {

constexpr char kRelease[] = "5.2";
// What a line shows for a value the projector did not answer.
constexpr char kUnknown[] = "unknown";
constexpr uint32_t kLowestLogoOffset = 0x180000;
constexpr uint32_t kLogoAlignmentMask = 0xFFFF;

// The byte is read as two's complement: 0xFF gives -1 and 0x80 gives -128.
int Signed(uint8_t byte) {
    return static_cast<int8_t>(byte);
}

}  // namespace

std::string FormatText(const char* pattern, ...) {
    char buffer[256];
    va_list arguments;
    va_start(arguments, pattern);
    const int length = std::vsnprintf(buffer, sizeof(buffer), pattern, arguments);
    va_end(arguments);
    // A formatting error gives an empty string.
    if (length < 0) {
        return {};
    }
    // vsnprintf returns the full, untruncated length, so a 300-character result keeps only the 255
    // characters actually written.
    return std::string(buffer, std::min(static_cast<size_t>(length), sizeof(buffer) - 1));
}

std::string MainCaption(std::string_view designCaption, std::string_view revisionKeyword) {
    std::string_view revision = revisionKeyword;
    // Only a keyword of at least two characters loses its ends: "$Revision: 1.24H3 $" becomes
    // "Revision: 1.24H3 ". A shorter keyword is appended as it is.
    if (revision.size() >= 2) {
        revision = revision.substr(1, revision.size() - 2);
    }
    std::string caption(designCaption);
    caption += "   Release: ";
    caption += kRelease;
    caption += "  ";
    caption += revision;
    return caption;
}

std::string ProjectorName(std::string_view portPath, std::string_view serial) {
    std::string name(portPath);
    if (!serial.empty()) {
        // No leading blank is added when the port path is empty, giving "serial SN-0042".
        name += portPath.empty() ? "serial " : " serial ";
        name += serial;
    }
    return name;
}

std::string CaptionNaming(std::string caption, std::string_view name) {
    if (name.empty()) {
        return caption;
    }
    // An empty caption gets no blank and yields just "[name]".
    if (!caption.empty() && caption.back() != ' ') {
        caption += ' ';
    }
    caption += '[';
    caption += name;
    caption += ']';
    return caption;
}

std::string CaptionWithChoice(std::string caption, std::string_view portPath,
                              std::string_view serial) {
    return CaptionNaming(std::move(caption), ProjectorName(portPath, serial));
}

std::string TargetLine(uint32_t vendorId, uint32_t productId, uint32_t interfaceNumber,
                       std::string_view manufacturer) {
    return FormatText("Attached:(0x%04X)(0x%04X)(0x%X)", vendorId, productId, interfaceNumber) +
           std::string(manufacturer);
}

std::string SerialLine(uint32_t serialIndex, std::string_view serial) {
    return FormatText("Serial:(0x%X)", serialIndex) + std::string(serial);
}

std::string ConfigLine(const std::optional<lnk::InfoRecord>& record) {
    if (!record) {
        return std::string("Config:") + kUnknown;
    }
    const lnk::InfoRecord& r = *record;
    return FormatText("Config:%d.%d.%d", Signed(r[0]), Signed(r[1]), Signed(r[2]));
}

std::string VersionLine(const std::optional<lnk::InfoRecord>& record) {
    if (!record) {
        return std::string("Version:") + kUnknown;
    }
    const lnk::InfoRecord& r = *record;
    return FormatText("Version:%d.%d.%d.%d", Signed(r[0]), Signed(r[1]), Signed(r[2]),
                      Signed(r[3]));
}

std::string ReleaseLine(const std::optional<lnk::InfoRecord>& record) {
    if (!record) {
        return std::string("Release:") + kUnknown;
    }
    const lnk::InfoRecord& r = *record;
    const char revision = static_cast<char>('A' + r[3]);
    // The year byte is printed after "20", so 7 gives 2007. A revision byte of 2 gives 'C'.
    return FormatText("Release:20%02d/%02d/%02d%c", r[0], r[1], r[2], revision);
}

uint32_t PackedRelease(const lnk::InfoRecord& record) {
    // The bytes 7, 3, 1, 2 give 0x07030102. With the year highest, a later release compares
    // greater as a plain number.
    return static_cast<uint32_t>(record[0]) << 24 | static_cast<uint32_t>(record[1]) << 16 |
           static_cast<uint32_t>(record[2]) << 8 | record[3];
}

std::string LogoLine(const std::optional<uint32_t>& logoAddress) {
    if (!logoAddress) {
        return std::string("Logo:") + kUnknown;
    }
    return FormatText("Logo:0x%08X ", *logoAddress);
}

std::string LifeLine(const std::optional<uint32_t>& minutes) {
    if (!minutes) {
        return std::string("Life:") + kUnknown;
    }
    // 125 minutes is 2 hours and 5 minutes, giving "0002:05". More than 9999 hours prints wider.
    return FormatText("Life:%04u:%02u", *minutes / 60, *minutes % 60);
}

std::string ResolutionLine(const std::optional<lnk::Resolution>& resolution) {
    if (!resolution) {
        return "(DMD Unknown!)";
    }
    // %4d pads to four places, so 768 shows as " 768".
    return FormatText("(%4dX%4d)", static_cast<int>(resolution->width),
                      static_cast<int>(resolution->height));
}

bool LogoAddressUsable(uint32_t logoAddress, bool model7616, bool trustModel7616) {
    if (model7616 && trustModel7616) {
        return true;
    }
    const uint32_t offset = logoAddress - kFlashWindowBase;  // wraps below the window
    // For example, 0xFE380000 gives offset 0x180000, which is at the lowest offset with its low 16
    // bits zero, so it is usable. 0xFE388000 leaves 0x8000 in the low bits and is refused.
    return offset >= kLowestLogoOffset && (offset & kLogoAlignmentMask) == 0;
}

}  // namespace shell
