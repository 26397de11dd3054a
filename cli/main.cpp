// ostrel-cli: the projector jobs of the window from a terminal or a script.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/ProjectorWait.h"
#include "platform/drv/Capture.h"
#include "platform/vcl/core/Program.h"

namespace {

// What a usage error says: an unknown command by its name, anything else in the
// toolkit's words.
std::string UsageMessage(const CLI::App& program, const CLI::ParseError& error, int argc,
                         char** argv) {
    if (argc > 1 && argv[1][0] != '-') {
        std::string names;
        bool known = false;
        for (const CLI::App* command : program.get_subcommands({})) {
            known = known || command->get_name() == argv[1];
            names += (names.empty() ? "" : ", ") + command->get_name();
        }
        if (!known) {
            return std::string("unknown command '") + argv[1] + "' (commands: " + names + ")";
        }
    }
    return error.what();
}

// A usage error: a short line on standard error, and with --json the error document a
// script reads on standard output.
int UsageError(const CLI::App& program, const CLI::ParseError& error, int argc, char** argv) {
    const std::string message = UsageMessage(program, error, argc, argv);
    std::fprintf(stderr, "ostrel-cli: %s\nRun with --help for more information.\n",
                 message.c_str());
    const bool json = std::any_of(argv + 1, argv + argc,
                                  [](const char* word) { return std::string(word) == "--json"; });
    if (json) {
        const cli::Json document = {{"error", message},
                                    {"exit_code", static_cast<int>(cli::ExitCode::Usage)}};
        std::printf("%s\n", document.dump().c_str());
    }
    return static_cast<int>(cli::ExitCode::Usage);
}

int Finish(cli::ExitCode code) {
    // The driver's bus threads run until the process ends; it ends here, streams flushed
    // and the capture file complete.
    drv::StopCapture();
    vcl::Halt(static_cast<int>(code));
}

}  // namespace

int main(int argc, char** argv) {
    cli::UseWindowConfiguration();
    CLI::App program{"Updates the firmware and the splash logo of a projector over USB.",
                     "ostrel-cli"};
    program.set_version_flag("--version", "ostrel-cli " OSTREL_VERSION);
    program.require_subcommand(1);
    std::vector<std::unique_ptr<cli::Command>> commands;
    commands.push_back(cli::MakeListCommand(program));
    commands.push_back(cli::MakeInfoCommand(program));
    commands.push_back(cli::MakeCheckCommand(program));
    commands.push_back(cli::MakeLogoCommand(program));
    commands.push_back(cli::MakeFlashCommand(program));
    commands.push_back(cli::MakeResetCommand(program));
    commands.push_back(cli::MakeVerifyCommand(program));
    try {
        program.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help and --version end here too, with their own code 0.
        if (error.get_exit_code() == 0) {
            return program.exit(error);
        }
        return UsageError(program, error, argc, argv);
    }
    for (const auto& command : commands) {
        if (!command->Chosen()) {
            continue;
        }
        const cli::Output output(command->JsonWanted(), command->JsonLines(),
                                 command->ResultStream(), stderr, command->VerbosityWanted());
        try {
            cli::ApplyLinkOptions(command->Link(), command->ManyDevices());
            return Finish(command->Run(output));
        } catch (const cli::Failure& failure) {
            output.Fail(failure);
            return Finish(failure.Code());
        }
    }
    return static_cast<int>(cli::ExitCode::Usage);
}
