/*
 * Turns the flash job engine's callbacks (questions, status lines, state changes, progress,
 * messages and the final result) into command-line output: JSON events tagged with the device's
 * location, or text lines and a progress line on stdout. mutex_ guards the fields these callbacks
 * write against the readers Where, Serial and Result. Observe refreshes location and serial from
 * the link before most reports. With record_ set, each phase change from erasing or writing prints
 * a summary of that phase's counters and time.
 */
#include "cli/FlashFrontend.h"

#include <unistd.h>

#include <cstdio>

#include "cli/Prompt.h"
#include "link/LinkState.h"
#include "link/UsbConnection.h"
#include "platform/clock/Clock.h"

namespace cli {
namespace {

// The final return covers a value outside the listed cases.
const char* QuestionName(job::Question question) {
    switch (question) {
        case job::Question::OlderRelease:
            return "older_release";
        case job::Question::StartErase:
            return "start_erase";
        case job::Question::Irreversible:
            return "irreversible";
    }
    return "";
}

}  // namespace

const char* StateName(job::State state) {
    switch (state) {
        case job::State::Idle:
            return "Idle";
        case job::State::AwaitProgramming:
            return "AwaitProgramming";
        case job::State::AwaitErase:
            return "AwaitErase";
        case job::State::Writing:
            return "Writing";
        case job::State::Verifying:
            return "Verifying";
    }
    return "";
}

const char* OutcomeName(job::Outcome outcome) {
    switch (outcome) {
        case job::Outcome::Verified:
            return "verified";
        case job::Outcome::ChecksumInvalid:
            return "checksum_invalid";
        case job::Outcome::Failed:
            return "failed";
        case job::Outcome::Left:
            return "left";
        case job::Outcome::Refused:
            return "refused";
    }
    return "";
}

FlashFrontend::FlashFrontend(const Output& output, const Answers& answers, bool terminal)
    : output_(output), answers_(answers), terminal_(terminal), progress_(stdout, terminal) {
    // Reads the location and serial of a projector already attached before the job begins.
    Observe();
}

void FlashFrontend::Observe() {
    // The link is read outside the lock; only the copies into where_ and serial_ are guarded.
    const lnk::IdentityStrings strings = lnk::AttachedStrings();
    std::lock_guard lock(mutex_);
    if (!strings.location.empty()) {
        where_ = strings.location;
    }
    // Only the bootloader names a serial (string index 3); in its application the
    // projector has none, and what the link reads there is not one.
    if (lnk::serialNumberIndex.load() == lnk::kOstrelModeSerialIndex && !strings.serial.empty()) {
        serial_ = strings.serial;
    }
}

std::string FlashFrontend::Where() const {
    std::lock_guard lock(mutex_);
    return where_;
}

std::string FlashFrontend::Serial() const {
    std::lock_guard lock(mutex_);
    return serial_;
}

// Reads where_ without locking: every caller here already holds mutex_.
void FlashFrontend::Emit(Json event) {
    if (!where_.empty()) {
        event["device"] = where_;
    }
    output_.Event(event);
}

bool FlashFrontend::AskTerminal(const std::string& text, const std::string& caption) {
    // The progress line is interrupted first so the question starts on a line of its own.
    progress_.Interrupt();
    const Reply reply = cli::Ask(caption + ":\n" + text + "\nProceed? [y/N] ");
    if (reply == Reply::Interrupted) {
        output_.Note("interrupted at the question: answered no, nothing was changed");
    }
    // Only an explicit yes proceeds; an interruption or any other reply answers no.
    return reply == Reply::Yes;
}

bool FlashFrontend::Ask(job::Question question, const std::string& text,
                        const std::string& caption) {
    bool answer = false;
    if (!answers_.yes) {
        answer = AskTerminal(text, caption);
    } else if (question == job::Question::OlderRelease && !answers_.allowOlder) {
        // An unattended run never goes back to an older release by accident.
        olderRefused_ = true;
    } else {
        answer = true;
    }
    // In JSON mode every question is reported with the answer given, whether it came from the
    // terminal or from --yes.
    if (output_.Json()) {
        std::lock_guard lock(mutex_);
        Emit({{"event", "question"},
              {"question", QuestionName(question)},
              {"text", text},
              {"answer", answer}});
    }
    return answer;
}

void FlashFrontend::Status(const std::string& line) {
    // Observe takes mutex_ itself, so it runs before the lock here.
    Observe();
    std::lock_guard lock(mutex_);
    if (output_.Json()) {
        Emit({{"event", "status"}, {"text", line}});
        return;
    }
    // Only a non-empty text from statusLines_ is printed, and --quiet prints none.
    const std::string shown = statusLines_.Next(line);
    if (!shown.empty() && !output_.Quiet()) {
        progress_.Interrupt();
        std::fprintf(stdout, "%s\n", shown.c_str());
        std::fflush(stdout);
    }
}

void FlashFrontend::StateChanged(job::State state) {
    if (state == job::State::Verifying) {
        // FlashCommand hands this count to CheckBoot after the job, so the boot check has the
        // attach count from the start of verifying.
        attachesAtVerify_ = lnk::attachCount.load();
    }
    Observe();
    std::lock_guard lock(mutex_);
    if (output_.Json()) {
        Emit({{"event", "state"}, {"state", StateName(state)}});
        return;
    }
    progress_.Interrupt();
    // Repeating the current state only prints the step line again; the phase clock and start
    // position reset only on a real change.
    if (state != state_) {
        PhaseEnded(state_);
        state_ = state;
        phaseStartMs_ = plat::NowMs();
        phaseStartPosition_ = record_ != nullptr ? record_->position.load() : 0;
    }
    output_.Detail(std::string("step: ") + StateName(state));
}

void FlashFrontend::PhaseEnded(job::State ended) {
    // Without a record from CountFrom there are no counters to sum up, so no phase line is
    // printed.
    if (record_ == nullptr) {
        return;
    }
    const double seconds = static_cast<double>(plat::NowMs() - phaseStartMs_) / 1000.0;
    char line[160];
    if (ended == job::State::AwaitErase) {
        std::snprintf(line, sizeof line, "erase: %u sectors, %u status reads, %.1f s",
                      record_->sectorsErased.load(), record_->statusReads.load(), seconds);
    } else if (ended == job::State::Writing) {
        // Bytes written in the phase are the position's growth since it began: 4096 at the start
        // and 69632 now give 65536.
        const int32_t bytes = record_->position.load() - phaseStartPosition_;
        std::snprintf(
            line, sizeof line, "write: %u blocks acknowledged, %u retries, %d bytes, %.1f s",
            record_->blocksAcknowledged.load(), record_->blockRetries.load(), bytes, seconds);
    } else {
        return;
    }
    output_.Detail(line);
}

void FlashFrontend::ProgressChanged(const job::Progress& progress) {
    std::lock_guard lock(mutex_);
    if (output_.Json()) {
        // One line a percent: a large image would otherwise print thousands.
        const int percent =
            progress.total > 0 ? static_cast<int>(progress.done * 100 / progress.total) : 0;
        if (percent != lastPercent_) {
            lastPercent_ = percent;
            Emit({{"event", "progress"},
                  {"done", progress.done},
                  {"total", progress.total},
                  {"elapsed", progress.elapsedSeconds}});
        }
        return;
    }
    if (!output_.Quiet()) {
        progress_.Show({progress.done, progress.total, progress.elapsedSeconds});
    }
}

void FlashFrontend::Message(const std::string& text, const std::string& caption) {
    std::lock_guard lock(mutex_);
    if (output_.Json()) {
        Emit({{"event", "message"}, {"text", text}, {"caption", caption}});
        return;
    }
    progress_.Interrupt();
    // What the window shows in a box is a warning or an error: --quiet keeps it.
    output_.Warn(caption.empty() ? text : caption + ": " + text);
}

void FlashFrontend::Finished(const job::Result& result) {
    Observe();
    std::lock_guard lock(mutex_);
    progress_.Interrupt();
    // Until Finished is called, Result() returns an empty optional; FlashCommand then builds a
    // Failed result from the loop's reason or fails outright.
    result_ = result;
}

void FlashFrontend::Note(const std::string& text) {
    std::lock_guard lock(mutex_);
    progress_.Interrupt();
    output_.Note(text);
}

std::optional<job::Result> FlashFrontend::Result() const {
    std::lock_guard lock(mutex_);
    return result_;
}

}  // namespace cli
