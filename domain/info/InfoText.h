#pragma once
// The texts of the connection monitor's lines and of the windows' captions, built from
// the values the projector reports. Pure functions: no link, no toolkit.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/Commands.h"
#include "link/Information.h"

namespace shell {

// printf into a std::string (lines of up to 255 characters).
[[gnu::format(printf, 1, 2)]] std::string FormatText(const char* pattern, ...);

// "Projector Ostrel  " + "   Release: 5.2  " + the revision keyword without its first and
// last character ("$Revision: 1.24H3 $" gives "Revision: 1.24H3 ").
std::string MainCaption(std::string_view designCaption, std::string_view revisionKeyword);
// A projector by where it is plugged in and its serial, each when known: "1-4.2",
// "serial SN-0042" or "1-4.2 serial SN-0042"; empty when neither is.
std::string ProjectorName(std::string_view portPath, std::string_view serial);
// `caption` with `name` in brackets after it, one blank apart (the main caption's
// trailing blank serves): "... [1-4.2 serial SN-0042]". `caption` unchanged without one.
std::string CaptionNaming(std::string caption, std::string_view name);
// The caption of a program that chose its projector: the choice named after `caption`.
std::string CaptionWithChoice(std::string caption, std::string_view portPath,
                              std::string_view serial);

// "Attached:(0x1501)(0x5010)(0x0)" immediately followed by the manufacturer string.
std::string TargetLine(uint32_t vendorId, uint32_t productId, uint32_t interfaceNumber,
                       std::string_view manufacturer);
// "Serial:(0x3)SIM-000001".
std::string SerialLine(uint32_t serialIndex, std::string_view serial);
// The information lines. A value the projector did not answer shows as unknown
// ("Config:unknown"), never as zeros or an earlier projector's value.
// The first three bytes of the configuration record, each as a signed 8-bit number.
std::string ConfigLine(const std::optional<lnk::InfoRecord>& record);
// The four bytes of the version record, each as a signed 8-bit number.
std::string VersionLine(const std::optional<lnk::InfoRecord>& record);
// "Release:2007/03/01C" of the record 7, 3, 1, 2.
std::string ReleaseLine(const std::optional<lnk::InfoRecord>& record);
// The release record packed high byte first: year, month, day, revision.
uint32_t PackedRelease(const lnk::InfoRecord& record);
// "Logo:0xFE380000 " (with its trailing blank).
std::string LogoLine(const std::optional<uint32_t>& logoAddress);
// "Life:0002:05" for 125 minutes: hours, then minutes.
std::string LifeLine(const std::optional<uint32_t>& minutes);
// "(1024X 768)"; "(DMD Unknown!)" when the resolution was not answered.
std::string ResolutionLine(const std::optional<lnk::Resolution>& resolution);

// The device address at which flash offset 0 lies on every model but the 0x7616 one.
constexpr uint32_t kFlashWindowBase = 0xFE200000;
// A logo address the flash job can use: it lies at least 0x180000 into the flash window
// and on a 64 KiB boundary (the erase works in whole sectors). 0x7616 projectors place
// their logo elsewhere and are taken at their word when `trustModel7616` is set.
bool LogoAddressUsable(uint32_t logoAddress, bool model7616, bool trustModel7616);

}  // namespace shell
