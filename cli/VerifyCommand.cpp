// ostrel-cli verify FILE: whether the projector's flash holds the file, by the projector's
// own checksum over the range a flash of the file would write; nothing is erased or
// written. With --all, every projector present, each by a process of its own.
#include <algorithm>
#include <chrono>

#include "cli/Command.h"
#include "cli/FlashCompare.h"
#include "cli/FlashSource.h"
#include "cli/Fleet.h"
#include "cli/InputFile.h"
#include "cli/Interruption.h"
#include "cli/OptionChecks.h"
#include "cli/ProjectorFacts.h"
#include "cli/ProjectorWait.h"
#include "link/LinkState.h"
#include "platform/clock/Clock.h"

namespace cli {
namespace {

// A projector switching modes is away for a few seconds; one that stays away longer than
// this (or --wait, when longer) is not coming.
constexpr double kModeSwitchSeconds = 30;

// Builds the line from a result record, so a single run and each child record of --all read alike.
// A missing key prints as empty text or 0, and a line past 255 characters is cut.
std::string ResultLine(const Json& r) {
    char line[256];
    std::snprintf(line, sizeof line, "%s: flash checksum %s, file %s (%s bytes at %s)",
                  r.value("result", "").c_str(), r.value("checksum", "").c_str(),
                  r.value("file_checksum", "").c_str(), std::to_string(r.value("size", 0u)).c_str(),
                  Hex(r.value("address", 0u), 6).c_str());
    return line;
}

class VerifyCommand final : public Command {
  public:
    explicit VerifyCommand(CLI::App& program)
        : Command(program, "verify",
                  "compare the projector's flash with a firmware image or logo picture by the "
                  "projector's checksum, without erasing or writing") {
        CLI::App& p = Parser();
        p.add_option("FILE", given_, "the image or picture (- reads it from standard input)")
            ->required();
        p.add_flag("--skip-boot", skipBoot_, "leave the boot area out, as flash --skip-boot does");
        p.add_flag("--no-reset", noReset_,
                   "leave a projector found in its application in its bootloader afterwards");
        p.add_option("--wait", waitSeconds_, "seconds to wait for the projector")
            ->check(cli::Seconds())
            ->capture_default_str();
        AddAllOptions(p, all_, jobs_, "every projector present (or each --device given)");
        // This hidden option (empty group) takes a factor from 1 to 10000 that Run hands to
        // SetClockSpeed.
        p.add_option("--fast", clockSpeed_, "")->group("")->check(CLI::Range(1.0, 10000.0));
    }

    // True with --all; main passes it to ApplyLinkOptions before Run.
    bool ManyDevices() const override { return all_; }

    ExitCode Run(const Output& output) override {
        // The clock speed is set before anything waits, so every wait below runs at that speed.
        plat::SetClockSpeed(clockSpeed_);
        // Ctrl+C and SIGTERM wait for the comparisons' end: each takes seconds, and a
        // projector left in its bootloader shows nothing until it is restarted.
        CatchInterruptions();
        // A file that cannot be compared is said before the wait for a projector.
        file_ = OpenInput(given_);
        if (all_) {
            // With --all this process opens no projector itself; each port gets a child run of
            // this command.
            return VerifyAll(output);
        }
        // The start is taken before the wait for the projector, so "seconds" includes that wait.
        const auto start = std::chrono::steady_clock::now();
        OpenOneProjector(output, waitSeconds_);
        const ProjectorFacts facts = ReadFacts();
        const job::Source source = LoadSource(file_, facts, output);
        const FlashRange range = RangeOf(source, facts, skipBoot_);
        // Each mode switch may take up to 30 s, or up to --wait when that is longer: a --wait of 5
        // still allows 30.
        const Comparison comparison =
            CompareFlash(range, noReset_, std::max(waitSeconds_, kModeSwitchSeconds));
        // The location is read before CloseLink, because the result document names it.
        const std::string where = lnk::AttachedStrings().location;
        CloseLink();
        // Only a projector found in its application and not held by --no-reset should come back.
        // Saying nothing for the others keeps this note from appearing falsely.
        if (!comparison.restarted && !facts.identity.ostrelMode && !noReset_) {
            output.Note(
                "the projector did not come back in its application after the "
                "comparison");
        }
        if (TakeInterruptions().Any()) {
            output.Note(
                "interrupted: the comparison was finished and the projector left as it "
                "was found");
        }
        // A "different" result exits with JobFailed. The document repeats the code as exit_code,
        // so a script reading the JSON sees the same verdict.
        const ExitCode code = comparison.equal ? ExitCode::Done : ExitCode::JobFailed;
        const Json result{
            {"device", NullIfEmpty(where)},
            {"serial", NullIfEmpty(comparison.serial)},
            {"file", file_.Given()},
            {"kind", source.kind == job::Source::Kind::Firmware ? "firmware" : "logo"},
            {"address", range.address},
            {"size", range.size},
            {"checksum", Hex(comparison.flashChecksum, 8)},
            {"file_checksum", Hex(range.fileChecksum, 8)},
            {"result", comparison.equal ? "equal" : "different"},
            {"restarted", comparison.restarted},
            {"seconds",
             Seconds(
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count())},
            {"exit_code", static_cast<int>(code)}};
        if (output.Json()) {
            output.Document(result);
        } else {
            output.Line(ResultLine(result));
        }
        return code;
    }

  private:
    // Rebuilds this command for one port with --json, so the parent can gather each child's
    // document. "--" puts the file name last, so a name starting with '-', or "-" itself, is taken
    // as FILE.
    std::vector<std::string> ChildArguments(const std::string& port) const {
        std::vector<std::string> arguments{"verify", "--json", "--device",
                                           port,     "--wait", Decimal(waitSeconds_)};
        if (skipBoot_) {
            arguments.push_back("--skip-boot");
        }
        if (noReset_) {
            arguments.push_back("--no-reset");
        }
        // --fast is passed only when it differs from 1, the default the child would use anyway.
        if (clockSpeed_ != 1) {
            arguments.insert(arguments.end(), {"--fast", Decimal(clockSpeed_)});
        }
        if (VerbosityWanted() == Verbosity::Quiet) {
            arguments.push_back("--quiet");
        }
        const std::vector<std::string> capture = CaptureArguments(Link(), port);
        arguments.insert(arguments.end(), capture.begin(), capture.end());
        arguments.insert(arguments.end(), {"--", given_});
        return arguments;
    }

    // FleetPorts waits up to --wait for the projectors, and RunForEach starts one child per port,
    // with jobs_ passed on unchanged. Every child gets file_.ChildInput(), so standard input read
    // once can serve them all.
    ExitCode VerifyAll(const Output& output) const {
        const std::vector<std::string> ports = FleetPorts(Link(), waitSeconds_);
        const std::vector<ChildRun> runs = RunForEach(
            ports, [this](const std::string& port) { return ChildArguments(port); }, jobs_,
            file_.ChildInput());
        const Gathered gathered =
            GatherDocuments(runs, "the comparison's process ended without a result");
        const ExitCode code = gathered.code;
        const Json& projectors = gathered.projectors;
        if (output.Json()) {
            output.Document({{"projectors", projectors}, {"exit_code", static_cast<int>(code)}});
            return code;
        }
        // A record holding "error", such as a child that ended without a document, prints the
        // error in place of the result.
        for (const Json& record : projectors) {
            const std::string port = record.value("device", "");
            output.Line(port + "  " +
                        (record.contains("error") ? "error: " + record.value("error", "")
                                                  : ResultLine(record)));
        }
        return code;
    }

    // The file as typed, passed on to children. file_ is the input opened from it.
    std::string given_;
    InputFile file_;
    bool skipBoot_ = false;
    bool noReset_ = false;
    // This default of 5 s is shorter than reset's 10 s; comparisons lengthen their mode-switch
    // waits through kModeSwitchSeconds.
    double waitSeconds_ = 5;
    bool all_ = false;
    unsigned jobs_ = 0;
    double clockSpeed_ = 1;
};

}  // namespace

std::unique_ptr<Command> MakeVerifyCommand(CLI::App& program) {
    return std::make_unique<VerifyCommand>(program);
}

}  // namespace cli
