// ostrel-cli info: the attached projector's identity and information lines; with --all,
// one record for every projector present, each asked by a process of its own.
#include "cli/Command.h"
#include "cli/Fleet.h"
#include "cli/FleetRecord.h"
#include "cli/OptionChecks.h"
#include "cli/ProjectorFacts.h"
#include "cli/ProjectorWait.h"
#include "domain/info/InfoText.h"

namespace cli {
namespace {

// Shows one projector's facts or, with --all, one record per projector by running this program
// again for each port.
class InfoCommand final : public Command {
  public:
    // Registers --wait, checked by cli::Seconds with its default shown in help, and the --all and
    // --jobs options via AddAllOptions, bound to the fields below.
    explicit InfoCommand(CLI::App& program)
        : Command(program, "info",
                  "show the attached projector's identity and information lines as the "
                  "window shows them") {
        Parser()
            .add_option("--wait", waitSeconds_, "seconds to wait for the projector")
            ->check(cli::Seconds())
            ->capture_default_str();
        AddAllOptions(Parser(), all_, jobs_,
                      "one record for every projector present (or each --device given)");
    }

    // Tells the base class this run covers many devices exactly when --all was given.
    bool ManyDevices() const override { return all_; }

    // In the single case, the link is opened within waitSeconds_, the facts are read, and the link
    // is closed before anything is printed.
    ExitCode Run(const Output& output) override {
        if (all_) {
            return InfoAll(output);
        }
        OpenOneProjector(output, waitSeconds_);
        const ProjectorFacts facts = ReadFacts();
        CloseLink();
        if (output.Json()) {
            output.Document(FactsDocument(facts));
        } else {
            for (const std::string& line : FactLines(facts)) {
                output.Line(line);
            }
        }
        // The release warning is printed whether or not some queries failed.
        if (facts.information) {
            if (const auto warning = ReleaseWarning(*facts.information)) {
                output.Note("warning: the projector's release " +
                            shell::ReleaseLine(facts.information->release).substr(8) +
                            " is no date (" + *warning + ")");
            }
        }
        // Ostrel mode (no information) ends with Done after a note; facts with any failed query
        // end with JobFailed, even though everything else was printed.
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
    // Each port from FleetPorts runs "info --json --device PORT --wait N", plus that port's
    // capture arguments and --quiet when quiet, with at most jobs_ at once. The children's JSON
    // documents are gathered, and the gathered exit code becomes this run's.
    ExitCode InfoAll(const Output& output) const {
        const std::vector<std::string> ports = FleetPorts(Link(), waitSeconds_);
        const std::vector<ChildRun> runs = RunForEach(
            ports,
            [this](const std::string& port) {
                std::vector<std::string> arguments{"info", "--json", "--device",
                                                   port,   "--wait", Decimal(waitSeconds_)};
                const std::vector<std::string> capture = CaptureArguments(Link(), port);
                arguments.insert(arguments.end(), capture.begin(), capture.end());
                if (VerbosityWanted() == Verbosity::Quiet) {
                    arguments.push_back("--quiet");
                }
                return arguments;
            },
            jobs_);
        const Gathered gathered = GatherDocuments(runs, "the projector's facts could not be read");
        const ExitCode code = gathered.code;
        std::vector<FleetRecord> records;
        Json projectors = Json::array();
        // Each document is taken by value, so erasing "device" leaves gathered.projectors
        // untouched; the fleet fields come first and the remaining facts are merged in by update.
        for (Json facts : gathered.projectors) {
            records.push_back(RecordOfFacts(facts.value("device", ""), facts));
            facts.erase("device");  // the record's port
            Json record = FleetFields(records.back());
            record.update(facts);
            projectors.push_back(record);
        }
        if (output.Json()) {
            // The JSON form carries the exit code as a number next to the records.
            output.Document({{"projectors", projectors}, {"exit_code", static_cast<int>(code)}});
        } else {
            for (const std::string& line : FleetTable(records)) {
                output.Line(line);
            }
        }
        return code;
    }

    // Seconds to wait for the projector, 5 unless --wait is given; under --all it is also passed
    // to each child.
    double waitSeconds_ = 5;
    bool all_ = false;
    unsigned jobs_ = 0;
};

}  // namespace

std::unique_ptr<Command> MakeInfoCommand(CLI::App& program) {
    return std::make_unique<InfoCommand>(program);
}

}  // namespace cli
