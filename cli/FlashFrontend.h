#pragma once
// The flash job's front end on a terminal or in a script: the confirmations asked on the
// terminal or answered by --yes, the status lines and messages as text or JSON lines, and
// the write's progress as a bar or plain lines.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "cli/Output.h"
#include "cli/ProgressView.h"
#include "cli/StatusLines.h"
#include "job/Engine.h"

namespace cli {

struct Answers {
    bool yes = false;         // every confirmation answered OK
    bool allowOlder = false;  // with --yes: an older release too
};

// "idle", "AwaitProgramming", ...; "verified", "checksum_invalid", ... for the JSON lines.
const char* StateName(job::State state);
const char* OutcomeName(job::Outcome outcome);

class FlashFrontend final : public job::Frontend {
  public:
    FlashFrontend(const Output& output, const Answers& answers, bool terminal);

    bool Ask(job::Question question, const std::string& text, const std::string& caption) override;
    void Status(const std::string& line) override;
    void StateChanged(job::State state) override;
    void ProgressChanged(const job::Progress& progress) override;
    void Message(const std::string& text, const std::string& caption) override;
    void Finished(const job::Result& result) override;

    // A note for the person at the terminal (standard error), clear of the bar.
    void Note(const std::string& text);
    // The result, once Finished came.
    std::optional<job::Result> Result() const;
    // Whether an older release was refused because --yes came without --allow-older.
    bool OlderRefused() const { return olderRefused_; }
    // The projector's port path and serial as last seen (the serial is known only in its
    // bootloader).
    std::string Where() const;
    std::string Serial() const;
    // Looks at the attached projector's strings again.
    void Observe();
    // The link's attach count when the job began to verify (the projector in its
    // bootloader, before the reset).
    uint32_t AttachesAtVerify() const { return attachesAtVerify_.load(); }
    // With --verbose, the erase's and the write's counts are told at the end of each:
    // read from the job's record.
    void CountFrom(const job::JobRecord& record) { record_ = &record; }

  private:
    // Every JSON line carries where the projector is plugged in.
    void Emit(Json event);
    bool AskTerminal(const std::string& text, const std::string& caption);
    // The summary of the phase that ends as the job leaves `ended` (the erase, the write).
    void PhaseEnded(job::State ended);

    Output output_;
    Answers answers_;
    bool terminal_;
    mutable std::mutex mutex_;
    ProgressView progress_;
    StatusLines statusLines_;
    int lastPercent_ = -1;
    bool olderRefused_ = false;
    std::string where_;
    std::string serial_;
    std::optional<job::Result> result_;
    std::atomic<uint32_t> attachesAtVerify_{0};
    const job::JobRecord* record_ = nullptr;
    job::State state_ = job::State::Idle;
    uint64_t phaseStartMs_ = 0;
    int32_t phaseStartPosition_ = 0;
};

}  // namespace cli
