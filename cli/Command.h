#pragma once
// One sub-command of ostrel-cli: it adds its parser and options to the program's, and
// runs once the command line has been read. Each command lives in a file of its own and
// shares the output (Output.h) and the wait for the projector (ProjectorWait.h).
#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

#include "cli/ExitCode.h"
#include "cli/Output.h"

namespace cli {

// The options every command has that decide which projector the link takes and whether
// its transfers are captured; they take effect before the link first opens.
struct LinkOptions {
    std::vector<std::string> devices;  // port paths; more than one only for flash --all
    std::string serial;
    std::string capture;
};

class Command {
  public:
    virtual ~Command() = default;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    bool Chosen() const { return parser_->parsed(); }
    bool JsonWanted() const { return json_; }
    cli::Verbosity VerbosityWanted() const {
        return quiet_ ? Verbosity::Quiet : verbose_ ? Verbosity::Verbose : Verbosity::Normal;
    }
    const LinkOptions& Link() const { return link_; }
    // With --json: JSON lines as things happen instead of one document at the end.
    virtual bool JsonLines() const { return false; }
    // Where the results go: standard error when the command's output file is standard
    // output, so that the file's bytes are never mixed with text.
    virtual std::FILE* ResultStream() const { return stdout; }
    // Whether --device may be given more than once (flash --all).
    virtual bool ManyDevices() const { return false; }
    // Returns the exit code, or throws a Failure.
    virtual ExitCode Run(const Output& output) = 0;

  protected:
    Command(CLI::App& program, const char* name, const char* description) {
        parser_ = program.add_subcommand(name, description);
        parser_->add_flag("--json", json_, "print the result as one JSON document");
        CLI::Option* quiet = parser_->add_flag(
            "-q,--quiet", quiet_, "print only errors and the result (no progress, no notes)");
        parser_->add_flag("-v,--verbose", verbose_, "also tell each step of the work")
            ->excludes(quiet);
        parser_->add_option("--device", link_.devices,
                            "the projector at this port path (as 'list' shows it)");
        parser_->add_option("--serial", link_.serial,
                            "the projector with this serial-number string");
        parser_->add_option("--capture", link_.capture,
                            "write every USB transfer to this pcap file");
    }
    CLI::App& Parser() { return *parser_; }

  private:
    CLI::App* parser_ = nullptr;
    bool json_ = false;
    bool quiet_ = false;
    bool verbose_ = false;
    LinkOptions link_;
};

// Sets the driver's device choice and starts the capture from the command's options:
// a Failure with the usage code for a capture that cannot start or more than one
// --device where the command takes one. With `manyDevices` (--all) the children capture,
// each into its own file (Fleet.h), and this process starts no capture.
void ApplyLinkOptions(const LinkOptions& options, bool manyDevices);

std::unique_ptr<Command> MakeListCommand(CLI::App& program);
std::unique_ptr<Command> MakeInfoCommand(CLI::App& program);
std::unique_ptr<Command> MakeCheckCommand(CLI::App& program);
std::unique_ptr<Command> MakeLogoCommand(CLI::App& program);
std::unique_ptr<Command> MakeFlashCommand(CLI::App& program);
std::unique_ptr<Command> MakeResetCommand(CLI::App& program);
std::unique_ptr<Command> MakeVerifyCommand(CLI::App& program);

}  // namespace cli
