#pragma once
// For which projector a logo is made: the model decides the format (SPLC for the 0x7616
// model, SPLB for the others), the display size the picture's fit, and the logo address
// the room the encoded logo may take. Taken from the attached projector, or from the
// options when there is none or --model is given.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/Output.h"
#include "cli/ProjectorFacts.h"
#include "domain/logo/LogoEncode.h"
#include "platform/vcl/core/Bitmap.h"

namespace cli {

// The options of the commands that make or size a logo.
struct LogoOptions {
    std::string model;        // a product id in hexadecimal; empty: the attached projector
    int width = 0;            // 0: the projector's, else 1024
    int height = 0;           // 0: the projector's, else 768
    std::string logoAddress;  // hexadecimal; empty: the projector's or the usual one
    int jpegDepth = 24;
    double waitSeconds = 1;
};
void AddLogoOptions(CLI::App& command, LogoOptions& options);

enum class TargetSource { Projector, Options, Default };

struct LogoTarget {
    TargetSource source = TargetSource::Default;
    bool model7616 = false;
    int width = 1024;
    int height = 768;
    std::optional<uint32_t> logoAddress;

    const char* Format() const { return logo::LogoFormatName(logo::LogoFormatFor(model7616)); }
    // The room for the encoded logo; unknown without a logo address.
    std::optional<uint32_t> Limit() const;
};

// The product ids a --model may name, ascending: those of the .USB file the programs read,
// else the two models the program itself knows.
std::vector<uint16_t> KnownModels();

// The target from the options alone (--model given, or no projector came).
LogoTarget TargetFromOptions(const LogoOptions& options, TargetSource source);
// The target: with --model from the options; else from the projector the link attaches
// within the wait, whose absence leaves the default (1024 × 768, SPLB, no limit). A
// projector that is present but may not be opened is a Failure (exit code 5).
LogoTarget ResolveTarget(const LogoOptions& options, const Output& output);

// The target for a projector whose facts were read; the options win where given.
LogoTarget TargetFromFacts(const LogoOptions& options, const ProjectorFacts& facts,
                           const Output& output);

// The logo file for the target, encoded from the display-sized picture by the window's
// encoder (logo::EncodeLogo).
std::vector<uint8_t> EncodeLogo(const vcl::TBitmap& scaled, const LogoTarget& target);

// {"format", "width", "height", "source", "logo_address", "encoded_size", "limit",
//  "over_limit_by"} for an encoded size.
Json LogoDocument(const LogoTarget& target, size_t encodedSize);
// "Compressed image over N bytes", the window's words, or empty when the logo fits.
std::string OverLimitText(const LogoTarget& target, size_t encodedSize);

}  // namespace cli
