// ostrel-cli reset: a projector left waiting in its bootloader (a job that ended after
// its erase, --no-reset, a program that was killed) restarted into its application, as
// the window's hidden "Exit BL" button restarts it.
#include <chrono>
#include <cstdio>
#include <thread>

#include "cli/Command.h"
#include "cli/OptionChecks.h"
#include "cli/ProjectorFacts.h"
#include "cli/ProjectorWait.h"
#include "link/Commands.h"
#include "link/LinkState.h"
#include "link/UsbConnection.h"
#include "platform/drv/DrvStatus.h"

namespace cli {
namespace {

// The bootloader-exit wait polls every 20 ms, so the default 10 s wait makes about 500 checks at
// most.
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// Uppercase hex without a prefix: 255 gives "FF". Sixteen characters hold the eight digits of any
// 32-bit value.
std::string HexText(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

// Waits up to `seconds` for the projector to attach again in its application, after the
// attachment counted `attaches`.
bool BackInApplication(uint32_t attaches, double seconds) {
    // Converting through duration<double> lets a fractional --wait such as 0.5 count as half a
    // second.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(seconds));
    // Only a new attachment counts: the count must differ from the one taken before the restart.
    // This means the old bootloader attachment, still reported as attached, cannot pass. Ostrel
    // mode must also be off.
    const auto back = [attaches] {
        return lnk::attached.load() && lnk::attachCount.load() != attaches &&
               !lnk::ostrelMode.load();
    };
    while (!back() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kPollInterval);
    }
    // Checked once more after the deadline, so an attachment that arrives during the last sleep
    // still counts.
    return back();
}

class ResetCommand final : public Command {
  public:
    explicit ResetCommand(CLI::App& program)
        : Command(program, "reset",
                  "restart a projector that is in its bootloader (Ostrel mode) into its "
                  "application") {
        Parser()
            .add_option("--wait", waitSeconds_,
                        "seconds to wait for the projector, and again for its return")
            ->check(cli::Seconds())
            ->capture_default_str();
    }

    ExitCode Run(const Output& output) override {
        // Waits up to --wait for one projector to attach before anything is read from it.
        OpenOneProjector(output, waitSeconds_);
        const ProjectorIdentity identity = ReadIdentity();
        // The location is taken while the link is still open, because every report below names it.
        const std::string where = lnk::AttachedStrings().location;
        // A projector already running its application gets nothing sent to it, yet this still ends
        // with Done.
        if (!identity.ostrelMode) {
            output.Note("the projector at " + where +
                        " runs its application already; nothing was sent");
            Report(output, where, identity.serial, "application", false);
            CloseLink();
            return ExitCode::Done;
        }
        Restart(where);
        Report(output, where, identity.serial, "ostrel", true);
        CloseLink();
        return ExitCode::Done;
    }

  private:
    void Restart(const std::string& where) const {
        // The status is read before anything is sent, so a bootloader that is not ready is left
        // untouched.
        if (const uint16_t status = lnk::ReadStatus(); status != lnk::kBootloaderReady) {
            throw Failure(ExitCode::JobFailed, "the projector at " + where +
                                                   " is in Ostrel mode but its bootloader is "
                                                   "not ready (status " +
                                                   HexText(status) + "); nothing was sent");
        }
        // The count must be taken before ExitBootloader. A fast reattachment would otherwise
        // already be in it, and the wait below would never see a change.
        const uint32_t attaches = lnk::attachCount.load();
        const uint32_t result = lnk::ExitBootloader();
        // The projector restarts at once; a transfer cancelled by that restart is no fault.
        if (result != 0 && result != drv::kCancelled) {
            throw Failure(ExitCode::JobFailed, "Exit Bootloader Error " + HexText(result));
        }
        // The same --wait is spent again here, on top of the wait for the projector to appear.
        if (!BackInApplication(attaches, waitSeconds_)) {
            throw Failure(ExitCode::JobFailed,
                          "the projector at " + where +
                              " was told to restart but has not come back in its application "
                              "within " +
                              Seconds() + " s");
        }
    }

    // %g drops trailing zeros: 10 prints as "10" and 2.5 as "2.5".
    std::string Seconds() const {
        char text[32];
        std::snprintf(text, sizeof text, "%g", waitSeconds_);
        return text;
    }

    // The JSON always gives mode "application", because both callers reach this only once the
    // projector runs it. mode_before is "application" or "ostrel".
    static void Report(const Output& output, const std::string& where, const std::string& serial,
                       const char* before, bool restarted) {
        if (output.Json()) {
            output.Document({{"device", where},
                             {"serial", serial},
                             {"mode_before", before},
                             {"mode", "application"},
                             {"restarted", restarted}});
            return;
        }
        output.Line(restarted ? "the projector at " + where + " runs its application again"
                              : "the projector at " + where + " runs its application");
    }

    // This is shown as the default in --help through capture_default_str.
    double waitSeconds_ = 10;
};

}  // namespace

std::unique_ptr<Command> MakeResetCommand(CLI::App& program) {
    return std::make_unique<ResetCommand>(program);
}

}  // namespace cli
