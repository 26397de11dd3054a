// ostrel-cli flash FILE: a firmware image or a logo picture flashed to the attached
// projector exactly as the window flashes it, by driving the same job engine.
#include <unistd.h>

#include <algorithm>

#include "cli/BootCheck.h"
#include "cli/Command.h"
#include "cli/FlashAll.h"
#include "cli/FlashFrontend.h"
#include "cli/FlashSettings.h"
#include "cli/FlashSource.h"
#include "cli/Fleet.h"
#include "cli/InputFile.h"
#include "cli/Interruption.h"
#include "cli/JobLoop.h"
#include "cli/OptionChecks.h"
#include "cli/ProjectorFacts.h"
#include "cli/ProjectorWait.h"
#include "domain/firmware/FirmwareImage.h"
#include "domain/info/FlashState.h"
#include "log/Myini.h"
#include "platform/clock/Clock.h"
#include "platform/drv/Capture.h"
#include "platform/vcl/core/Program.h"

namespace cli {
namespace {

// The engine's result and, for a verified firmware job whose projector was reset, what
// the projector answered when it came back.
struct Ending {
    job::Result job;
    std::optional<BootFinding> boot;
};

// The result's name: the engine's outcome, refined by the boot check.
std::string ResultName(const Ending& ending) {
    if (ending.boot && ending.boot->boot == Boot::OtherRelease) {
        return "other_release";
    }
    if (ending.boot && ending.boot->boot != Boot::Confirmed) {
        return "verified_not_booted";
    }
    return OutcomeName(ending.job.outcome);
}

ExitCode CodeOf(const Ending& ending) {
    const job::Result& result = ending.job;
    if (result.outcome != job::Outcome::Verified) {
        return result.unfit ? ExitCode::FileInvalid : ExitCode::JobFailed;
    }
    if (!ending.boot || ending.boot->boot == Boot::Confirmed) {
        return ExitCode::Done;
    }
    return ending.boot->boot == Boot::OtherRelease ? ExitCode::JobFailed : ExitCode::NotBooted;
}

// The projector's checksum is read only by a job that reached its comparison; the
// host's sum only means something once bytes were sent; a refused job has no time.
Json ProjectorChecksum(const job::Result& result) {
    const bool read = result.outcome == job::Outcome::ChecksumInvalid ||
                      result.flash == info::FlashState::Verified;
    return read ? Json(Hex(result.checksum, 8)) : Json(nullptr);
}
Json ImageChecksum(const job::Result& result) {
    return result.flash == info::FlashState::Untouched ? Json(nullptr)
                                                       : Json(Hex(result.imageChecksum, 8));
}
Json Seconds(const job::Result& result) {
    return result.outcome == job::Outcome::Refused ? Json(nullptr) : cli::Seconds(result.seconds);
}

// A checksum or a time of the result line as text: "unknown" when it is not known.
std::string Shown(const Json& value) {
    if (value.is_null()) {
        return "unknown";
    }
    if (value.is_string()) {
        return value.get<std::string>();
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", value.get<double>());
    return text;
}

Json ReleaseJson(const Ending& ending) {
    if (!ending.boot || !ending.boot->release) {
        return nullptr;
    }
    return firmware::FormatRelease(*ending.boot->release);
}

void Report(const Output& output, const FlashFrontend& frontend, const Ending& ending,
            const std::string& serial) {
    const job::Result& result = ending.job;
    const ExitCode code = CodeOf(ending);
    if (output.Json()) {
        output.Event({{"event", "result"},
                      {"result", ResultName(ending)},
                      {"flash", info::FlashStateName(result.flash)},
                      {"status", result.status},
                      {"checksum", ProjectorChecksum(result)},
                      {"image_checksum", ImageChecksum(result)},
                      {"release", ReleaseJson(ending)},
                      {"seconds", Seconds(result)},
                      {"device", NullIfEmpty(frontend.Where())},
                      {"serial", NullIfEmpty(serial)},
                      {"exit_code", static_cast<int>(code)}});
        return;
    }
    output.Line(ResultName(ending) + ": checksum " + Shown(ProjectorChecksum(result)) + " (file " +
                Shown(ImageChecksum(result)) + "), " + Shown(Seconds(result)));
    output.Line(std::string("flash ") + info::FlashStateName(result.flash) + ": " +
                info::FlashStateAdvice(result.flash));
    if (ending.boot) {
        output.Line("boot check: " + ending.boot->text);
    }
}

// The process log's last status line for a boot check that did not confirm the job.
std::string BootStatus(const BootFinding& finding) {
    return "Checksums matched, but " + finding.text;
}

class FlashCommand final : public Command {
  public:
    explicit FlashCommand(CLI::App& program)
        : Command(program, "flash",
                  "flash a firmware image (.IMG) or a logo picture (.BMP, .JPG, .RLE, .SPLB, "
                  ".SPLC) to the projector, exactly as the window does") {
        CLI::App& p = Parser();
        p.add_option("FILE", s_.file,
                     "the image or picture (- reads it from standard input; needs --yes)")
            ->required();
        p.add_flag("--skip-boot", s_.skipBoot, "spare the boot area of the flash (firmware)");
        p.add_flag("--no-reset", s_.noReset,
                   "leave the projector in its bootloader afterwards (implies --no-boot-check)");
        p.add_flag("--no-boot-check", s_.noBootCheck,
                   "end the job once the checksums match, without waiting for the projector "
                   "to come back running the image's release");
        p.add_option("--boot-wait", s_.bootWaitSeconds,
                     "seconds to wait for the projector to come back after the reset")
            ->check(cli::Seconds())
            ->capture_default_str();
        p.add_option("--delay", s_.delayMs, "a pause in ms after each block")
            ->check(WholeNumber(0, 1000))
            ->capture_default_str();
        p.add_option("--wait", s_.waitSeconds, "seconds to wait for the projector")
            ->check(cli::Seconds())
            ->capture_default_str();
        p.add_flag("-y,--yes", s_.yes, "answer the confirmations with OK");
        p.add_flag("--allow-older", s_.allowOlder,
                   "with --yes, also flash a release older than the projector's");
        AddAllOptions(p, s_.all, s_.jobs,
                      "flash every projector present (or each --device given) at the same time");
        p.add_option("--fast", s_.clockSpeed, "")->group("")->check(CLI::Range(1.0, 10000.0));
    }

    bool ManyDevices() const override { return s_.all; }
    bool JsonLines() const override { return true; }

    ExitCode Run(const Output& output) override {
        plat::SetClockSpeed(s_.clockSpeed);
        // A reader that closed the output stops the printing, never the job.
        IgnoreClosedOutput();
        if (!s_.yes && s_.file == "-") {
            throw Failure(ExitCode::Usage,
                          "the file comes on standard input, which cannot answer the "
                          "confirmations too: give --yes to answer them");
        }
        if (!s_.yes && ::isatty(STDIN_FILENO) == 0) {
            throw Failure(ExitCode::Usage,
                          "no terminal to ask the confirmations on: give --yes to answer them");
        }
        // The file is taken before any wait for a projector.
        file_ = OpenInput(s_.file);
        if (s_.all) {
            s_.quiet = VerbosityWanted() == Verbosity::Quiet;
            return FlashAll(s_, Link(), output, file_.ChildInput());
        }
        OpenOneProjector(output, s_.waitSeconds);
        const ProjectorFacts facts = ReadFacts();
        job::Request request;
        request.projector = EngineProjector(facts);
        request.source = LoadSource(file_, facts, output);
        request.options.skipBoot = s_.skipBoot;
        request.options.reset = !s_.noReset;
        request.options.blockDelayMs = s_.delayMs;
        // The command watches the projector come back itself (or has no need to).
        request.options.afterResetWaitMs = 0;
        return Flash(output, std::move(request),
                     facts.identity.ostrelMode ? facts.identity.serial : std::string());
    }

  private:
    ExitCode Flash(const Output& output, job::Request request, const std::string& serialOnAttach) {
        FlashFrontend frontend(output, {s_.yes, s_.allowOlder}, ::isatty(STDOUT_FILENO) != 0);
        const std::optional<uint32_t> bootRelease = BootRelease(request);
        job::Engine engine;
        frontend.CountFrom(engine.Record());
        const job::MessageRoute route(frontend);
        JobEnd end;
        uint64_t startMs = 0;
        if (engine.Start(frontend, std::move(request))) {
            startMs = plat::NowMs();
            // A projector switching modes is away for a few seconds; one that stays away
            // longer than the wait for it (at least half a minute) is not coming back.
            const auto absenceLimitMs =
                static_cast<uint64_t>(std::max(s_.waitSeconds, 30.0) * 1000.0);
            end = RunJob(engine, frontend, absenceLimitMs);
        }
        std::optional<job::Result> result = frontend.Result();
        if (!result && !end.reason.empty()) {
            // Given up by the loop: the job's own time until then.
            const double seconds = static_cast<double>(plat::NowMs() - startMs) / 1000.0;
            result = job::Result{
                job::Outcome::Failed, end.reason, 0, engine.Record().checksum.load(), seconds,
                engine.Flash()};
        }
        if (end.abandoned && result) {
            // The writer is not waited for: the process ends here with the result.
            const Ending ending{*result, std::nullopt};
            Report(output, frontend, ending, frontend.Serial());
            drv::StopCapture();
            vcl::Halt(static_cast<int>(CodeOf(ending)));
        }
        if (frontend.OlderRefused()) {
            throw Failure(ExitCode::Usage,
                          "the file's release is older than the projector's: give "
                          "--allow-older with --yes to flash it; nothing was changed");
        }
        if (!result) {
            throw Failure(ExitCode::JobFailed, "the flash job ended without a result");
        }
        Ending ending{*result, std::nullopt};
        if (bootRelease && result->outcome == job::Outcome::Verified) {
            ending.boot = AwaitBoot(frontend, *bootRelease, ending.job);
        }
        const std::string serial = frontend.Serial().empty() ? serialOnAttach : frontend.Serial();
        Report(output, frontend, ending, serial);
        CloseLink();
        return CodeOf(ending);
    }

    // The image's release when the job ends with the boot check: a firmware job whose
    // projector is reset, unless --no-boot-check.
    std::optional<uint32_t> BootRelease(const job::Request& request) const {
        if (s_.noBootCheck || !request.options.reset ||
            request.source.kind != job::Source::Kind::Firmware) {
            return std::nullopt;
        }
        return request.source.imageRelease;
    }

    // Waits for the projector to come back and compares its release; a finding that does
    // not confirm the job becomes the job's last status (and the process log's).
    BootFinding AwaitBoot(FlashFrontend& frontend, uint32_t release, job::Result& result) const {
        frontend.Note("waiting for the projector to come back running the new firmware");
        const uint64_t startMs = plat::NowMs();
        const BootFinding finding = CheckBoot(frontend.AttachesAtVerify(), release,
                                              static_cast<uint64_t>(s_.bootWaitSeconds * 1000));
        result.seconds += static_cast<double>(plat::NowMs() - startMs) / 1000.0;
        frontend.Observe();
        if (finding.boot != Boot::Confirmed) {
            result.status = BootStatus(finding);
            processlog::WriteProcessStatus(result.status);
        }
        return finding;
    }

    FlashSettings s_;
    InputFile file_;
};

}  // namespace

std::unique_ptr<Command> MakeFlashCommand(CLI::App& program) {
    return std::make_unique<FlashCommand>(program);
}

}  // namespace cli
