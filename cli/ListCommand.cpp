// ostrel-cli list: the projectors on the buses.
#include "cli/Command.h"
#include "cli/ProjectorList.h"
#include "cli/ProjectorWait.h"
#include "platform/vcl/core/Paths.h"

namespace cli {
namespace {

class ListCommand final : public Command {
  public:
    explicit ListCommand(CLI::App& program)
        : Command(program, "list",
                  "list the projectors on the buses: USB ids, mode, serial, description and "
                  "where they are plugged in") {
        Parser()
            .add_option("--wait", waitSeconds_, "seconds to wait for the first projector")
            ->check(CLI::NonNegativeNumber)
            ->capture_default_str();
    }

    ExitCode Run(const Output& output) override {
        const std::string configuration = ConfigurationPath();
        if (!vcl::FileExists(configuration)) {
            throw Failure(ExitCode::NoProjector,
                          "No INI file found! USB will not work! "
                          "(looked for " +
                              configuration + ")");
        }
        StartBuses();
        const std::vector<ListedProjector> projectors = ListProjectors(configuration, waitSeconds_);
        const std::vector<std::string> refusals = RefusedDevices();
        if (projectors.empty() && !refusals.empty()) {
            throw AbsenceFailure(Presence::Inaccessible, refusals);
        }
        for (const std::string& line : refusals) {
            output.Note(line);
        }
        if (output.Json()) {
            output.Document(ListDocument(projectors));
        } else {
            for (const ListedProjector& projector : projectors) {
                output.Line(ListLine(projector));
            }
        }
        if (projectors.empty()) {
            output.Note("no projector attached");
            return ExitCode::NoProjector;
        }
        return ExitCode::Done;
    }

  private:
    double waitSeconds_ = 2;
};

}  // namespace

std::unique_ptr<Command> MakeListCommand(CLI::App& program) {
    return std::make_unique<ListCommand>(program);
}

}  // namespace cli
