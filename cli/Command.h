#pragma once
// One sub-command of ostrel-cli: it adds its parser and options to the program's, and
// runs once the command line has been read. Each command lives in a file of its own and
// shares the output (Output.h) and the wait for the projector (ProjectorWait.h).
#include <CLI/CLI.hpp>
#include <memory>

#include "cli/ExitCode.h"
#include "cli/Output.h"

namespace cli {

class Command {
  public:
    virtual ~Command() = default;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    bool Chosen() const { return parser_->parsed(); }
    bool JsonWanted() const { return json_; }
    // Returns the exit code, or throws a Failure.
    virtual ExitCode Run(const Output& output) = 0;

  protected:
    Command(CLI::App& program, const char* name, const char* description) {
        parser_ = program.add_subcommand(name, description);
        parser_->add_flag("--json", json_, "print the result as one JSON document");
    }
    CLI::App& Parser() { return *parser_; }

  private:
    CLI::App* parser_ = nullptr;
    bool json_ = false;
};

std::unique_ptr<Command> MakeListCommand(CLI::App& program);
std::unique_ptr<Command> MakeInfoCommand(CLI::App& program);
std::unique_ptr<Command> MakeCheckCommand(CLI::App& program);
std::unique_ptr<Command> MakeLogoCommand(CLI::App& program);

}  // namespace cli
