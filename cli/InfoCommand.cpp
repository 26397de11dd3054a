// ostrel-cli info: the attached projector's identity and information lines.
#include "cli/Command.h"
#include "cli/ProjectorFacts.h"
#include "cli/ProjectorWait.h"

namespace cli {
namespace {

class InfoCommand final : public Command {
  public:
    explicit InfoCommand(CLI::App& program)
        : Command(program, "info",
                  "show the attached projector's identity and information lines as the "
                  "window shows them") {
        Parser()
            .add_option("--wait", waitSeconds_, "seconds to wait for the projector")
            ->check(CLI::NonNegativeNumber)
            ->capture_default_str();
    }

    ExitCode Run(const Output& output) override {
        OpenForOneProjector(output, waitSeconds_);
        const ProjectorFacts facts = ReadFacts();
        CloseLink();
        if (output.Json()) {
            output.Document(FactsDocument(facts));
        } else {
            for (const std::string& line : FactLines(facts)) {
                output.Line(line);
            }
        }
        if (!facts.information) {
            output.Note(
                "the projector is in Ostrel mode, where it is not asked for its "
                "information");
        } else if (!facts.information->failedQueries.empty()) {
            output.Note("the projector did not answer these queries: " +
                        facts.information->failedQueries);
            return ExitCode::JobFailed;
        }
        return ExitCode::Done;
    }

  private:
    double waitSeconds_ = 5;
};

}  // namespace

std::unique_ptr<Command> MakeInfoCommand(CLI::App& program) {
    return std::make_unique<InfoCommand>(program);
}

}  // namespace cli
