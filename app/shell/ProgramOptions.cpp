/*
 * Reads Ostrel's command line with CLI11 and prepares what the toolkit and the USB driver layer
 * need. Parse accepts --capture, --device and --serial, checks the last two with the validators
 * below, and keeps every argument it does not know as the toolkit's argc and argv. Begin runs
 * after the toolkit is constructed: it refuses any such argument still left, has the driver choose
 * a device when no option narrowed the choice, and starts the capture file. Each returns an exit
 * code to stop with, or nothing to go on.
 */
#include "app/shell/ProgramOptions.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstddef>
#include <string_view>

#include "platform/drv/Capture.h"

namespace shell {
namespace {

// USB string descriptors hold at most 126 characters.
constexpr size_t kMaxSerialLength = 126;
// Hubs chain at most seven ports deep below the root.
constexpr size_t kMaxPortDepth = 7;

// A decimal number from 1 to `highest`, without a leading zero.
bool IsNumberUpTo(std::string_view text, unsigned highest) {
    // The three-digit limit keeps stoul within range, and the leading-zero test rejects "0" and
    // "07"; "256" has the right form but fails the range.
    if (text.empty() || text.size() > 3 || text[0] == '0' ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    return static_cast<unsigned>(std::stoul(std::string(text))) <= highest;
}

// An empty message tells CLI11 that the value is valid.
std::string CheckDevice(const std::string& text) {
    return IsDevicePortPath(text) ? std::string()
                                  : "not a USB port path such as 1-4.2 (sim-1 for a virtual "
                                    "projector): " +
                                        text;
}

std::string CheckSerial(const std::string& text) {
    // Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "é", stored as C3 A9,
    // counts once.
    const auto characters = std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;  // UTF-8 lead bytes
    });
    const bool control = std::any_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
    if (text.empty() || control || static_cast<size_t>(characters) > kMaxSerialLength) {
        return "a serial number is 1 to 126 characters without control characters";
    }
    return {};
}

}  // namespace

bool IsDevicePortPath(const std::string& text) {
    std::string_view rest(text);
    // Virtual projectors take "sim-" followed by 1 to 9 digits with no leading zero.
    if (rest.starts_with("sim-")) {
        rest.remove_prefix(4);
        return !rest.empty() && rest.size() <= 9 && rest[0] != '0' &&
               std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
    const size_t dash = rest.find('-');
    if (dash == std::string_view::npos || !IsNumberUpTo(rest.substr(0, dash), 255)) {
        return false;
    }
    rest.remove_prefix(dash + 1);
    // Trace for "1-4.2": bus "1", then port "4" at depth 1 and port "2" at depth 2 with no dot
    // left, so it is accepted. An empty part, as in "1-4.", fails the number test, and an eighth
    // port fails the depth limit.
    for (size_t depth = 1;; ++depth) {
        const size_t dot = rest.find('.');
        if (depth > kMaxPortDepth || !IsNumberUpTo(rest.substr(0, dot), 255)) {
            return false;
        }
        if (dot == std::string_view::npos) {
            return true;
        }
        rest.remove_prefix(dot + 1);
    }
}

ProgramOptions::ProgramOptions(std::string program, std::string summary)
    : program_(std::move(program)), summary_(std::move(summary)) {}

std::optional<int> ProgramOptions::Parse(int argc, const char* const* argv, std::ostream& out,
                                         std::ostream& errors) {
    CLI::App app(summary_, program_);
    // Unknown arguments stay in remaining() for the toolkit instead of failing the parse.
    app.allow_extras();
    app.set_version_flag("--version", program_ + " " + OSTREL_VERSION);
    app.add_option("--capture", capturePath_,
                   "Write every USB transfer to FILE as a pcap capture (Linux USB link type) "
                   "for Wireshark or tshark")
        ->type_name("FILE");
    app.add_option("--device", choice_.portPath,
                   "Own only the projector at this USB port path, as the kernel names it "
                   "(for example 1-4.2; sim-1, sim-2, ... for virtual projectors); other "
                   "projectors are left to other programs")
        ->type_name("WHERE")
        ->check(CLI::Validator(CheckDevice, ""));
    app.add_option("--serial", choice_.serial,
                   "Own only the projector with this serial number; it is found once it has "
                   "been seen in its bootloader (prefer --device)")
        ->type_name("TEXT")
        ->check(CLI::Validator(CheckSerial, ""));
    app.footer("Options of the Qt toolkit (for example -platform offscreen) are passed on to it.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error, out, errors);
        // app.exit prints the help, the version or the error, and any non-zero code becomes 2.
        return code == 0 ? 0 : 2;
    }
    // Catches an empty file name, such as an empty string given to --capture.
    if (app.count("--capture") > 0 && capturePath_.empty()) {
        errors << program_ << ": --capture needs a file name\n";
        return 2;
    }
    // Entry 0 is argv[0], or the program name when argc is 0.
    toolkitArguments_.assign(1, argc > 0 ? argv[0] : program_);
    for (const std::string& extra : app.remaining()) {
        toolkitArguments_.push_back(extra);
    }
    toolkitArgv_.clear();
    // The pointers are taken only after the list is complete, since growing it could move the
    // strings. The trailing null is added after the count, so argc excludes it.
    for (std::string& argument : toolkitArguments_) {
        toolkitArgv_.push_back(argument.data());
    }
    toolkitArgc_ = static_cast<int>(toolkitArguments_.size());
    toolkitArgv_.push_back(nullptr);
    return std::nullopt;
}

std::optional<int> ProgramOptions::Begin(std::ostream& errors) {
    // Anything still past the program name is reported, the first such argument only, with exit
    // code 2.
    if (toolkitArgc_ > 1) {
        errors << program_ << ": unknown argument: " << toolkitArgv_[1] << "\nTry '" << program_
               << " --help'.\n";
        return 2;
    }
    if (!choice_.Any()) {
        drv::ChooseDevice(choice_);
    }
    if (!capturePath_.empty()) {
        // A capture that cannot start ends the program with exit code 1.
        if (const std::string error = drv::StartCapture(capturePath_); !error.empty()) {
            errors << program_ << ": " << error << "\n";
            return 1;
        }
    }
    return std::nullopt;
}

}  // namespace shell
