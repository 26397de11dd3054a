#include "app/shell/ProgramOptions.h"

#include <CLI/CLI.hpp>

#include "platform/drv/Capture.h"

namespace shell {

ProgramOptions::ProgramOptions(std::string program, std::string summary)
    : program_(std::move(program)), summary_(std::move(summary)) {}

std::optional<int> ProgramOptions::Parse(int argc, const char* const* argv, std::ostream& out,
                                         std::ostream& errors) {
    CLI::App app(summary_, program_);
    app.allow_extras();
    app.set_version_flag("--version", program_ + " " + OSTREL_VERSION);
    app.add_option("--capture", capturePath_,
                   "Write every USB transfer to FILE as a pcap capture (Linux USB link type) "
                   "for Wireshark or tshark")
        ->type_name("FILE");
    app.footer("Options of the Qt toolkit (for example -platform offscreen) are passed on to it.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error, out, errors);
        return code == 0 ? 0 : 2;
    }
    if (app.count("--capture") > 0 && capturePath_.empty()) {
        errors << program_ << ": --capture needs a file name\n";
        return 2;
    }
    toolkitArguments_.assign(1, argc > 0 ? argv[0] : program_);
    for (const std::string& extra : app.remaining()) {
        toolkitArguments_.push_back(extra);
    }
    toolkitArgv_.clear();
    for (std::string& argument : toolkitArguments_) {
        toolkitArgv_.push_back(argument.data());
    }
    toolkitArgc_ = static_cast<int>(toolkitArguments_.size());
    toolkitArgv_.push_back(nullptr);
    return std::nullopt;
}

std::optional<int> ProgramOptions::Begin(std::ostream& errors) {
    if (toolkitArgc_ > 1) {
        errors << program_ << ": unknown argument: " << toolkitArgv_[1] << "\nTry '" << program_
               << " --help'.\n";
        return 2;
    }
    if (!capturePath_.empty()) {
        if (const std::string error = drv::StartCapture(capturePath_); !error.empty()) {
            errors << program_ << ": " << error << "\n";
            return 1;
        }
    }
    return std::nullopt;
}

}  // namespace shell
