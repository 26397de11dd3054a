// ostrel-cli list: the projectors on the buses.
#include <algorithm>

#include "cli/Command.h"
#include "cli/FleetRecord.h"
#include "cli/OptionChecks.h"
#include "cli/ProjectorList.h"
#include "cli/ProjectorWait.h"
#include "platform/vcl/core/Paths.h"

namespace cli {
namespace {

// Lists the projectors on the buses within the wait time, in port order, as a fleet table or as
// one JSON document.
class ListCommand final : public Command {
  public:
    explicit ListCommand(CLI::App& program)
        : Command(program, "list",
                  "list the projectors on the buses: USB ids, mode, serial, description and "
                  "where they are plugged in") {
        Parser()
            .add_option("--wait", waitSeconds_, "seconds to wait for the first projector")
            ->check(cli::Seconds())
            ->capture_default_str();
    }

    // A missing configuration file ends the run with NoProjector before the buses are started.
    ExitCode Run(const Output& output) override {
        const std::string configuration = ConfigurationPath();
        if (!vcl::FileExists(configuration)) {
            throw Failure(ExitCode::NoProjector,
                          "No INI file found! USB will not work! "
                          "(looked for " +
                              configuration + ")");
        }
        StartBuses();
        std::vector<ListedProjector> projectors = ListProjectors(configuration, waitSeconds_);
        // The stable sort keeps the listing order of projectors whose locations PortBefore does
        // not tell apart.
        std::stable_sort(projectors.begin(), projectors.end(),
                         [](const ListedProjector& a, const ListedProjector& b) {
                             return PortBefore(a.Location(), b.Location());
                         });
        const std::vector<std::string> refusals = RefusedDevices();
        // Refused devices become a failure only when nothing at all was listed; otherwise each
        // refusal is printed as a note.
        if (projectors.empty() && !refusals.empty()) {
            throw AbsenceFailure(Presence::Inaccessible, refusals);
        }
        for (const std::string& line : refusals) {
            output.Note(line);
        }
        std::vector<FleetRecord> records;
        for (const ListedProjector& projector : projectors) {
            records.push_back(RecordOfListed(projector));
        }
        if (output.Json()) {
            Json document = ListDocument(projectors);
            // Record i is paired with entry i of the document; the list entry's keys are kept only
            // where the fleet fields lack them.
            for (size_t i = 0; i < records.size(); ++i) {
                // The fleet's fields first and as they are (an unknown serial is null).
                Json entry = FleetFields(records[i]);
                for (const auto& [key, value] : document["projectors"][i].items()) {
                    if (!entry.contains(key)) {
                        entry[key] = value;
                    }
                }
                document["projectors"][i] = entry;
            }
            output.Document(document);
        } else if (!records.empty()) {
            for (const std::string& line : FleetTable(records)) {
                output.Line(line);
            }
        }
        // The NoProjector exit code comes after the output, so an empty JSON document is still
        // printed.
        if (projectors.empty()) {
            output.Note("no projector attached");
            return ExitCode::NoProjector;
        }
        return ExitCode::Done;
    }

  private:
    // Seconds to wait for the first projector; 2 unless --wait is given.
    double waitSeconds_ = 2;
};

}  // namespace

std::unique_ptr<Command> MakeListCommand(CLI::App& program) {
    return std::make_unique<ListCommand>(program);
}

}  // namespace cli
