/*
 * Works out the logo target a logo command encodes for: its format, display size and logo address.
 * ResolveTarget chooses the path. With --model it builds the target from the options alone through
 * TargetFromOptions. Otherwise it opens the link, waits for a projector and reads its facts,
 * closing the link before TargetFromFacts lays those facts under the options. KnownModel checks
 * --model against the ids KnownModels reads from the USB configuration's PID_DMD section.
 * LogoDocument and OverLimitText both measure an encoded size against LogoTarget::Limit, which
 * stays unknown while the target has no logo address.
 */
#include "cli/LogoTarget.h"

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "cli/OptionChecks.h"
#include "cli/ProjectorFacts.h"
#include "cli/ProjectorWait.h"
#include "domain/firmware/FirmwareImage.h"
#include "domain/info/InfoText.h"
#include "domain/logo/LogoSizeLimit.h"
#include "domain/logo/Mysplash.h"
#include "link/UsbConfig.h"
#include "platform/vcl/core/IniFile.h"

namespace cli {
namespace {

// The product id whose logos are SPLC and whose offsets in Limit count from
// firmware::kFlashBase7616.
constexpr uint16_t kModel7616 = 0x7616;
// Where the other models keep their logo unless the projector says otherwise: the first
// address the flash job accepts, whose room (as any below 2 MB) is the fixed logo area.
constexpr uint32_t kUsualLogoAddress = 0xFE380000;

// std::stoul throws when no digits lead or the value overflows, and `used` stops at the first
// non-hex character, so "FE38zz" stops at 4; each case ends in the same usage failure. "FE380000"
// gives 0xFE380000; the upper bound matters where unsigned long is wider than 32 bits.
uint32_t ParseAddress(const std::string& text) {
    try {
        size_t used = 0;
        const unsigned long value = std::stoul(text, &used, 16);
        if (used == text.size() && value <= 0xFFFFFFFFul) {
            return static_cast<uint32_t>(value);
        }
    } catch (const std::exception&) {
    }
    throw Failure(ExitCode::Usage, "--logo-address: not a hexadecimal address: " + text);
}

void CheckDisplaySize(const LogoTarget& target) {
    // The product is taken in 64 bits so that two large int sides cannot overflow before the
    // comparison; each side alone was already bounded by the option checks.
    if (int64_t{target.width} * target.height > vcl::TBitmap::kMaxPixels) {
        throw Failure(ExitCode::Usage, "--width × --height: a display larger than any logo can be");
    }
}

// The words written as "source" by LogoDocument.
const char* SourceName(TargetSource source) {
    switch (source) {
        case TargetSource::Projector:
            return "projector";
        case TargetSource::Options:
            return "options";
        default:
            return "default";
    }
}

}  // namespace

std::vector<uint16_t> KnownModels() {
    std::vector<uint16_t> known;
    // Each key of the PID_DMD section is parsed as a hexadecimal id; the values are not read.
    for (const std::string& key : vcl::TIniFile(lnk::UsbConfigPath()).ReadSection("PID_DMD")) {
        known.push_back(lnk::ParseHexId(key));
    }
    // With no keys read, the two built-in ids stand in.
    if (known.empty()) {
        known = {0x5010, kModel7616};
    }
    std::sort(known.begin(), known.end());
    return known;
}

namespace {

// Joins the ids as four uppercase digits with ", ", e.g. "5010, 7616", for the --model refusal.
std::string KnownModelList() {
    std::string list;
    for (const uint16_t id : KnownModels()) {
        // A uint16_t needs at most four hex digits plus the terminator.
        char text[8];
        std::snprintf(text, sizeof text, "%04X", id);
        list += (list.empty() ? "" : ", ") + std::string(text);
    }
    return list;
}

// One to four hexadecimal digits (an optional 0x before them), nothing else, naming a
// known product.
bool KnownModel(const std::string& text) {
    // regex_match must cover the whole text, so " 7616" or "17616" are refused before the id is
    // looked up.
    static const std::regex kHexId("(0[xX])?[0-9A-Fa-f]{1,4}");
    if (!std::regex_match(text, kHexId)) {
        return false;
    }
    const std::vector<uint16_t> known = KnownModels();
    return std::find(known.begin(), known.end(), lnk::ParseHexId(text)) != known.end();
}

}  // namespace

// WholeNumber refuses 0 for --width and --height, so a field still 0 can only mean the option was
// not given, which TargetFromOptions and TargetFromFacts rely on.
void AddLogoOptions(CLI::App& command, LogoOptions& options) {
    command.add_option("--model", options.model,
                       "the projector's USB product id in hexadecimal (7616 takes SPLC logos, "
                       "others SPLB); without it, the attached projector's");
    command
        .add_option("--width", options.width,
                    "display width in pixels (default: the "
                    "projector's, else 1024)")
        ->check(WholeNumber(1, logo::kMaxLogoDimension));
    command
        .add_option("--height", options.height,
                    "display height in pixels (default: the "
                    "projector's, else 768)")
        ->check(WholeNumber(1, logo::kMaxLogoDimension));
    command.add_option("--logo-address", options.logoAddress,
                       "the projector's logo address in hexadecimal, for the size limit "
                       "(default: the projector's; FE380000 for models other than 7616)");
    command.add_option("--depth", options.jpegDepth, "colour depth of a JPEG import: 24, 16 or 8")
        ->check(OneOf({24, 16, 8}));
    // capture_default_str puts the default of 1 second into the help text.
    command
        .add_option("--wait", options.waitSeconds,
                    "seconds to wait for a projector when --model is not given")
        ->check(cli::Seconds())
        ->capture_default_str();
}

// The logo address becomes an offset into flash by subtracting the model's flash base, and
// LogoSizeLimit turns that offset into the room for the logo.
std::optional<uint32_t> LogoTarget::Limit() const {
    if (!logoAddress) {
        return std::nullopt;
    }
    const uint32_t base = model7616 ? firmware::kFlashBase7616 : firmware::kFlashBase;
    return ostrel::LogoSizeLimit(*logoAddress - base);
}

LogoTarget TargetFromOptions(const LogoOptions& options, TargetSource source) {
    LogoTarget target;
    target.source = source;
    // An unknown --model is refused before any other option is read.
    if (!options.model.empty() && !KnownModel(options.model)) {
        throw Failure(ExitCode::Usage, "--model: " + options.model +
                                           " is not a known product id (" + KnownModelList() + ")");
    }
    // Only a given --model equal to 7616 selects SPLC here; TargetFromFacts replaces this flag
    // with the projector's model.
    target.model7616 = !options.model.empty() && lnk::ParseHexId(options.model) == kModel7616;
    // A 0 keeps LogoTarget's defaults of 1024 × 768.
    target.width = options.width > 0 ? options.width : target.width;
    target.height = options.height > 0 ? options.height : target.height;
    // A given address always wins. Without one, only an options-built target for a model other
    // than 7616 gets the usual address; a Default target or a 7616 one stays without an address,
    // so its limit is unknown.
    if (!options.logoAddress.empty()) {
        target.logoAddress = ParseAddress(options.logoAddress);
    } else if (source == TargetSource::Options && !target.model7616) {
        target.logoAddress = kUsualLogoAddress;
    }
    CheckDisplaySize(target);
    return target;
}

// With --model the link is never opened.
LogoTarget ResolveTarget(const LogoOptions& options, const Output& output) {
    if (!options.model.empty()) {
        return TargetFromOptions(options, TargetSource::Options);
    }
    Presence presence = Presence::Absent;
    // A failure to open the link or while waiting is only noted, leaving presence Absent and so
    // taking the absence branch below.
    try {
        OpenLink(output);
        presence = WaitForProjector(options.waitSeconds);
    } catch (const Failure& failure) {
        output.Note(failure.what());
    }
    if (presence != Presence::Attached) {
        CloseLink();
        // The defaults stand in for no projector, never for one that is there but out of
        // reach or one that was asked for by name.
        if (presence != Presence::Absent || !drv::ChosenDevice().Any()) {
            throw AbsenceFailure(presence, RefusedDevices());
        }
        return TargetFromOptions(options, TargetSource::Default);
    }
    // The facts must be read before the link is closed; TargetFromFacts works from the copy.
    const ProjectorFacts facts = ReadFacts();
    CloseLink();
    return TargetFromFacts(options, facts, output);
}

// Starting from TargetFromOptions with the Projector source keeps the --model check and the
// parsing of a given address, and never adds the usual address.
LogoTarget TargetFromFacts(const LogoOptions& options, const ProjectorFacts& facts,
                           const Output& output) {
    LogoTarget target = TargetFromOptions(options, TargetSource::Projector);
    target.model7616 = facts.Model7616();
    if (facts.information) {
        const ProjectorInformation& info = *facts.information;
        // Each side comes from the option if given, else the projector's value, else 1024 or 768.
        target.width =
            options.width > 0 ? options.width : static_cast<int>(info.width.value_or(1024));
        target.height =
            options.height > 0 ? options.height : static_cast<int>(info.height.value_or(768));
        // The projector's address is taken only when no --logo-address was given and the projector
        // marks it usable; otherwise the target keeps whatever address the options gave.
        if (options.logoAddress.empty() && info.logoUsable) {
            target.logoAddress = info.logoAddress;
        }
    } else {
        output.Note(
            "the projector is in Ostrel mode and does not tell its display or logo "
            "address; the defaults are used");
    }
    // Checked again because the projector's sizes never passed the option checks.
    CheckDisplaySize(target);
    return target;
}

std::vector<uint8_t> EncodeLogo(const vcl::TBitmap& scaled, const LogoTarget& target) {
    return logo::EncodeLogo(scaled, target.model7616, target.width, target.height).bytes;
}

// "over_limit_by" is null without a limit, 0 when the logo fits, else the excess; e.g. 70000
// encoded bytes against a limit of 65536 give 4464. The comparison comes first because the
// subtraction is unsigned.
Json LogoDocument(const LogoTarget& target, size_t encodedSize) {
    const std::optional<uint32_t> limit = target.Limit();
    Json overBy = nullptr;
    if (limit) {
        overBy = encodedSize > *limit ? encodedSize - *limit : 0;
    }
    return {
        {"format", target.Format()},
        {"width", target.width},
        {"height", target.height},
        {"source", SourceName(target.source)},
        {"logo_address", target.logoAddress ? Json(*target.logoAddress) : Json(nullptr)},
        {"encoded_size", encodedSize},
        {"limit", limit ? Json(*limit) : Json(nullptr)},
        {"over_limit_by", overBy},
    };
}

// Empty when the limit is unknown or not exceeded; otherwise the excess in bytes, cast to int for
// the format.
std::string OverLimitText(const LogoTarget& target, size_t encodedSize) {
    const std::optional<uint32_t> limit = target.Limit();
    if (!limit || encodedSize <= *limit) {
        return {};
    }
    return shell::FormatText("Compressed image over %d bytes",
                             static_cast<int>(encodedSize - *limit));
}

}  // namespace cli
