// ostrel-cli: the projector jobs of the window from a terminal or a script.
#include <memory>
#include <vector>

#include "cli/Command.h"
#include "cli/ProjectorWait.h"
#include "platform/drv/Capture.h"
#include "platform/vcl/core/Program.h"

namespace {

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
    commands.push_back(cli::MakeVerifyCommand(program));
    try {
        program.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help and --version end here too, with their own code 0.
        return program.exit(error) == 0 ? 0 : static_cast<int>(cli::ExitCode::Usage);
    }
    for (const auto& command : commands) {
        if (!command->Chosen()) {
            continue;
        }
        const cli::Output output(command->JsonWanted(), command->JsonLines());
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
