#include "job/Engine.h"

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

#include "domain/firmware/FirmwareImage.h"
#include "domain/logo/LogoSizeLimit.h"
#include "job/Erase.h"
#include "job/FitChecks.h"
#include "job/JobLogRecord.h"
#include "job/Text.h"
#include "job/Writer.h"
#include "link/State.h"
#include "log/Myini.h"
#include "platform/clock/Clock.h"
#include "platform/clock/Nudge.h"

namespace job {

namespace {

// How long after the switch a projector may still answer as its application before it
// leaves the bus to restart in its bootloader.
constexpr uint64_t kSwitchLeaveMs = 10000;

bool IsFirmware(const Source& source) {
    return source.kind == Source::Kind::Firmware;
}

}  // namespace

struct Engine::Impl {
    JobRecord record;
    Frontend* frontend = nullptr;
    Request request;
    std::thread writer;
    std::atomic<bool> writerRunning{false};
    // Set by RequestAbandon, from any thread or a signal handler.
    std::atomic<bool> abandonAsked{false};
    int restarts = 0;
    bool restartPending = false;
    bool serialLogged = false;  // the job's record names the projector's serial
    bool verifying = false;
    bool switchedToBootloader = false;  // this job sent the projector into its bootloader
    bool restoreApplication = false;    // ... and ended before the erase: restart it
    uint32_t attachesAtSwitch = 0;      // the link's attach count when it was sent there
    uint64_t switchedAtMs = 0;          // ... and the clock then
    uint64_t startMs = 0;
    std::string writingStatus;

    ~Impl() {
        if (writer.joinable()) {
            writer.join();
        }
    }

    // A writer left running by an abandoned job may be in a call to the front end (a box, a
    // progress update) that waits for the very thread joining it: the front end serves its
    // calls while it waits.
    void JoinWriter() {
        if (!writer.joinable()) {
            return;
        }
        if (frontend != nullptr) {
            frontend->WaitForWorker([this] { return !writerRunning.load(); });
        }
        writer.join();
    }

    // Start checks.
    bool Confirmed();
    std::string Refusal();
    std::string Unfit();
    bool Prepare();
    void Refuse(const std::string& why, bool unfit);
    void StartLog();
    void LogSerial();

    // Steps.
    void IdleStep();
    void AwaitProgrammingStep();
    void AwaitEraseStep();
    void WritingStep();
    void VerifyingStep();
    void RestartFromErase();
    bool Running() const { return record.busy.load() || record.state != State::Idle; }
    // The status line of an ending after the start: what happened, then the flash's words.
    std::string Ending(const char* what) const {
        return what + std::string(info::FlashStateWords(record.flash.load()));
    }
    void EndLeft();
    void EndStuck();
    void EndJob(const std::string& status, Outcome outcome, bool unfit = false);
    void EndBeforeErase(const std::string& status, Outcome outcome, bool unfit);
    void RestoreApplication();
    void Finish(Outcome outcome, const std::string& status, uint32_t projectorSum,
                bool unfit = false);

    void SetState(State state) {
        record.state = state;
        frontend->StateChanged(state);
    }
    void ShowStatus(const std::string& line) {
        frontend->Status(line);
        if (request.options.processLog) {
            processlog::WriteProcessStatus(line);
        }
    }
};

bool Engine::Impl::Confirmed() {
    const Source& source = request.source;
    const bool older = IsFirmware(source) && source.imageRelease && request.projector.release &&
                       firmware::ImageIsOlder(*source.imageRelease, *request.projector.release);
    if (older && !frontend->Ask(Question::OlderRelease, kOlderQuestion, "Warning")) {
        return false;
    }
    return frontend->Ask(Question::StartErase, kStartQuestion, "Warning") &&
           frontend->Ask(Question::Irreversible, kIrreversibleQuestion, "Warning again");
}

// Why the loaded bytes cannot go to this projector; empty when they can.
std::string Engine::Impl::Refusal() {
    const Source& source = request.source;
    const Projector& projector = request.projector;
    if (source.bytes.empty()) {
        return "No file is loaded.";
    }
    // The job's offsets are signed 32-bit; no flash of the projector comes near that.
    if (source.bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        frontend->Message("File seek error", "File");
        return "File seek error";
    }
    if (IsFirmware(source)) {
        if (request.options.skipBoot && source.bytes.size() <= firmware::kBootSize) {
            const std::string text =
                Format(kBootAreaRefusal, static_cast<unsigned>(source.bytes.size()),
                       static_cast<unsigned>(firmware::kBootSize));
            frontend->Message(text, "Error");
            return text;
        }
        return "";
    }
    if (!projector.logoAddress) {
        return "The projector has not reported where its logo is.";
    }
    // A logo is encoded for one kind of projector: another one would show it garbled.
    if (source.logoModel7616 != projector.model7616 || source.logoWidth != projector.displayWidth ||
        source.logoHeight != projector.displayHeight) {
        const std::string text = Format(
            "The logo was made for a %ux%u projector%s, the projector attached is %ux%u%s.\n\n"
            "Load the picture again to make the logo for this projector.",
            source.logoWidth, source.logoHeight, source.logoModel7616 ? " (0x7616)" : "",
            projector.displayWidth, projector.displayHeight,
            projector.model7616 ? " (0x7616)" : "");
        frontend->Message(text, "Logo");
        return text;
    }
    const uint32_t base = projector.model7616 ? firmware::kFlashBase7616 : firmware::kFlashBase;
    const uint32_t limit = ostrel::LogoSizeLimit(*projector.logoAddress - base);
    if (source.bytes.size() > limit) {
        const std::string text =
            Format("Logo size (%X) is over the projector's limit (%X)!",
                   static_cast<unsigned>(source.bytes.size()), static_cast<unsigned>(limit));
        frontend->Message(text, "Logo");
        return text;
    }
    return "";
}

// The data checked against the projector's model and every supported chip.
std::string Engine::Impl::Unfit() {
    const std::optional<flash::Unfit> unfit = UnfitAtStart(request);
    if (!unfit) {
        return "";
    }
    frontend->Message(unfit->text, unfit->caption);
    return unfit->text;
}

// Sets the record up for one run of the job.
bool Engine::Impl::Prepare() {
    const bool spare = IsFirmware(request.source) && request.options.skipBoot;
    record.position = spare ? static_cast<int32_t>(firmware::kBootSize) : 0;
    record.total = static_cast<int32_t>(request.source.bytes.size());
    // The sum of the bytes acknowledged stays until the next erase: a job that ends while it
    // waits to start again reports what its flash holds.
    // A completed erase of an earlier run must not let this one write before erasing.
    record.eraseDone = false;
    record.writeDone = false;
    record.writeComplete = false;
    record.projectorLeft = false;
    record.cannotVerify = false;
    return true;
}

void Engine::Impl::Refuse(const std::string& why, bool unfit) {
    Result result;
    result.outcome = Outcome::Refused;
    result.status = why;
    result.unfit = unfit;
    frontend->Finished(result);
}

void Engine::Impl::StartLog() {
    if (!request.options.processLog) {
        return;
    }
    const processlog::JobDescription job = DescribeJob(request);
    serialLogged = !job.serial.empty();
    processlog::StartProcessLog(job);
}

// The serial the projector names once in its bootloader goes into the job's record.
void Engine::Impl::LogSerial() {
    if (!request.options.processLog || serialLogged) {
        return;
    }
    if (const std::string serial = NamedSerial(); !serial.empty()) {
        serialLogged = processlog::WriteProcessSerial(serial);
    }
}

void Engine::Impl::IdleStep() {
    if (!record.busy.load()) {
        return;
    }
    // The state moves first: steps from a message box of the bootloader entry act on the
    // next state.
    SetState(State::AwaitProgramming);
    if (restartPending) {
        restartPending = false;
        StartLog();  // each run of a restarted job has its own record
    } else if (!lnk::ostrelMode.load()) {
        switchedToBootloader = true;
        attachesAtSwitch = lnk::attachCount.load();
        switchedAtMs = plat::NowMs();
    }
    ShowStatus(kSwitchingStatus);
    frontend->EnterBootloader();
}

void Engine::Impl::AwaitProgrammingStep() {
    if (!lnk::ostrelMode.load()) {
        frontend->WaitingForProgrammingMode();
        return;
    }
    LogSerial();
    const bool firmwareJob = IsFirmware(request.source);
    SetState(State::AwaitErase);
    ShowStatus(firmwareJob ? kEraseFirmwareStatus : kEraseLogoStatus);
    std::optional<flash::Unfit> unfit;
    const ChipCheck fits = [this, &unfit](uint16_t deviceCode) {
        unfit = UnfitForChip(request, deviceCode);
        return !unfit;
    };
    if (firmwareJob) {
        EraseFirmware(*frontend, record, request.options.skipBoot, fits);
    } else {
        EraseLogo(*frontend, record, *request.projector.logoAddress, request.options.skipBoot,
                  fits);
    }
    if (unfit) {
        frontend->Message(unfit->text, unfit->caption);
        EndBeforeErase(Ending((unfit->text + " ").c_str()), Outcome::Refused, true);
        return;
    }
    // The erase has shown why it stopped; without this the job would wait for ever.
    if (!record.eraseDone.load() && record.state == State::AwaitErase) {
        if (abandonAsked.exchange(false)) {
            EndLeft();
        } else {
            EndJob(Ending(kEraseFailedEnding), Outcome::Failed);
        }
    }
}

void Engine::Impl::AwaitEraseStep() {
    if (!record.eraseDone.load()) {
        return;
    }
    writingStatus = IsFirmware(request.source) ? kUpgradeFirmwareStatus : kChangeLogoStatus;
    ShowStatus(writingStatus);
    SetState(State::Writing);
    record.writeDone = false;
    JoinWriter();
    writerRunning = true;
    writer = std::thread([this] {
        RunWriter(*frontend, record, request.source.bytes.Vector(), writingStatus,
                  request.options.blockDelayMs, request.options.processLog);
        writerRunning = false;
        plat::Nudge();  // the next step need not wait for the front end's timer
    });
}

void Engine::Impl::WritingStep() {
    if (!record.writeDone.load()) {
        return;
    }
    JoinWriter();
    if (record.projectorLeft.load() || record.cannotVerify.load()) {
        RestartFromErase();
        return;
    }
    SetState(State::Verifying);
    ShowStatus(kCompletedStatus);
}

void Engine::Impl::VerifyingStep() {
    if (verifying) {
        return;  // a step from one of this step's own messages or waits
    }
    verifying = true;
    const uint32_t checksum = record.checksum.load();
    std::string label = Format("Checksum:0x%08X", checksum);
    frontend->ChecksumShown(label);
    const uint32_t projectorSum = lnk::ReadFlashChecksum();
    // Equal sums prove nothing for a write that was cut short or skipped a block.
    const bool verified = projectorSum == checksum && record.writeComplete.load();
    std::string status;
    if (verified) {
        record.flash = info::FlashState::Verified;
        label += kVerified;
        frontend->ChecksumShown(label);
        status = kCompletedStatus + label;
        ShowStatus(status);
    } else {
        label += kInvalidMark;
        frontend->ChecksumShown(label);
        status = Ending(kChecksumInvalidEnding);
        ShowStatus(status);
        frontend->Message("Checksum invalid!\nFlash upgrade failed!", "Checksum Error");
    }
    lnk::ostrelMode = false;
    if (request.options.reset) {
        frontend->ExitBootloader();
        plat::Sleep(request.options.afterResetWaitMs);
    }
    SetState(State::Idle);
    verifying = false;
    Finish(verified ? Outcome::Verified : Outcome::ChecksumInvalid, status, projectorSum);
}

// After a projector that left the write, or a block that may be stored twice: the data
// has not changed and the flash is not usable as it stands, so erasing and writing it again
// is what the user would do, a bounded number of times.
void Engine::Impl::RestartFromErase() {
    const bool projectorLeft = record.projectorLeft.exchange(false);
    record.cannotVerify = false;
    if (restarts >= kJobRestarts || !Prepare()) {
        EndJob(Ending(kTooManyRestartsEnding), Outcome::Failed);
        return;
    }
    ++restarts;
    restartPending = true;
    SetState(State::Idle);  // busy stays set: the next step enters the bootloader
    ShowStatus(
        Format(projectorLeft ? kRestartStatus : kUnconfirmedRestartStatus, restarts, kJobRestarts));
}

// Ended by the user or the front end: before the erase nothing changed; after it the user
// learns that the projector must be flashed again before it is switched off.
void Engine::Impl::EndLeft() {
    record.stop = true;
    const info::FlashState flash = record.flash.load();
    if (flash == info::FlashState::Untouched) {
        EndBeforeErase(kLeftBeforeEraseStatus, Outcome::Left, false);
        return;
    }
    EndJob(Ending(kLeftEnding), Outcome::Left);
    frontend->Message(info::FlashStateAdvice(flash), "Flash job");
}

void Engine::Impl::EndStuck() {
    record.stop = true;
    EndJob(Ending(kNoProgressEnding), Outcome::Failed);
}

void Engine::Impl::EndJob(const std::string& status, Outcome outcome, bool unfit) {
    record.projectorLeft = false;
    record.cannotVerify = false;
    record.busy = false;
    restartPending = false;
    SetState(State::Idle);
    frontend->EraseEnded();
    ShowStatus(status);
    Finish(outcome, status, 0, unfit);
}

// Nothing was erased: the projector goes back to its application if this job took it
// out, rather than waiting in its bootloader for a job that will not come.
void Engine::Impl::EndBeforeErase(const std::string& status, Outcome outcome, bool unfit) {
    // Only over the flash it found: one a restarted job erased must be flashed first.
    restoreApplication = switchedToBootloader && record.flash.load() == info::FlashState::Untouched;
    RestoreApplication();
    EndJob(status, outcome, unfit);
}

void Engine::Impl::RestoreApplication() {
    if (!restoreApplication || !lnk::usbOpen.load() || !lnk::attached.load()) {
        return;
    }
    if (!lnk::ostrelMode.load()) {
        // Back in its application by itself, or still the attachment it was switched from.
        // That one leaves the bus in a moment; one that still answers as an application
        // long after the switch never left it (the switch failed). Right after the switch
        // the answer proves nothing: a projector may answer once more before it restarts.
        const bool sameAttachment = lnk::attachCount.load() == attachesAtSwitch;
        const bool judged = plat::NowMs() - switchedAtMs >= kSwitchLeaveMs;
        restoreApplication =
            sameAttachment && (!judged || lnk::ReadStatus() != lnk::kApplicationReady);
        return;
    }
    restoreApplication = false;
    lnk::ostrelMode = false;
    frontend->ExitBootloader();
}

void Engine::Impl::Finish(Outcome outcome, const std::string& status, uint32_t projectorSum,
                          bool unfit) {
    Result result;
    result.outcome = outcome;
    result.unfit = unfit;
    result.status = status;
    result.checksum = projectorSum;
    result.imageChecksum = record.checksum.load();
    result.flash = record.flash.load();
    result.seconds = static_cast<double>(plat::NowMs() - startMs) / 1000.0;
    frontend->Finished(result);
}

void Frontend::WaitForWorker(const std::function<bool()>& finished) {
    while (!finished()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

Engine::Engine() : impl_(std::make_unique<Impl>()) {}

Engine::~Engine() = default;

bool Engine::Start(Frontend& frontend, Request request) {
    Impl& job = *impl_;
    if (job.record.busy.load() || job.record.state != State::Idle) {
        return false;
    }
    job.JoinWriter();
    job.frontend = &frontend;
    job.request = std::move(request);
    if (!job.Confirmed()) {
        job.Refuse("Not confirmed.", false);
        return false;
    }
    if (const std::string why = job.Refusal(); !why.empty()) {
        job.Refuse(why, !job.request.source.bytes.empty());
        return false;
    }
    if (const std::string why = job.Unfit(); !why.empty()) {
        job.Refuse(why, true);
        return false;
    }
    job.Prepare();
    job.record.checksum = 0;
    job.switchedToBootloader = false;
    job.restoreApplication = false;
    job.restarts = 0;
    job.restartPending = false;
    job.startMs = plat::NowMs();
    job.record.flash = info::FlashState::Untouched;
    job.record.lastProgressMs = job.startMs;
    job.record.stop = false;
    job.abandonAsked = false;
    job.record.busy = true;
    job.StartLog();
    return true;
}

void Engine::Tick() {
    Impl& job = *impl_;
    if (job.frontend == nullptr) {
        return;
    }
    if (job.restoreApplication && !job.Running()) {
        job.RestoreApplication();
        return;
    }
    // Not from one of the verify step's own messages or waits: it ends the job itself.
    if (job.verifying) {
        return;
    }
    if (job.abandonAsked.load()) {
        Abandon();
        return;
    }
    if (job.Running() && job.record.NoProgressSince(plat::NowMs())) {
        job.EndStuck();
        return;
    }
    // Nothing moves while no projector is attached (a window's job timer stops then): an
    // erase or a verify would only meet the empty bus. Only a write the projector left is
    // taken back to the start, where the job waits and can be left.
    const JobRecord& record = job.record;
    const bool present = lnk::usbOpen.load() && lnk::attached.load();
    const bool leftWrite =
        record.state == State::Writing && record.writeDone.load() && record.projectorLeft.load();
    if (!present && !leftWrite) {
        return;
    }
    switch (job.record.state) {
        case State::Idle:
            job.IdleStep();
            break;
        case State::AwaitProgramming:
            job.AwaitProgrammingStep();
            break;
        case State::AwaitErase:
            job.AwaitEraseStep();
            break;
        case State::Writing:
            job.WritingStep();
            break;
        case State::Verifying:
            job.VerifyingStep();
            break;
    }
}

bool Engine::Busy() const {
    return impl_->record.busy.load() || impl_->record.state != State::Idle;
}

namespace {

bool BeforeTheErase(const JobRecord& record) {
    return record.state == State::Idle || record.state == State::AwaitProgramming;
}

}  // namespace

bool Engine::CanBeLeft() const {
    const JobRecord& record = impl_->record;
    return record.busy.load() && BeforeTheErase(record) &&
           record.flash.load() == info::FlashState::Untouched;
}

bool Engine::WaitsForProjector() const {
    const JobRecord& record = impl_->record;
    if (!impl_->Running()) {
        return false;
    }
    if (CanBeLeft()) {
        return true;
    }
    // After the erase: a projector that went away, or one the job waits for to start again.
    const bool present = lnk::usbOpen.load() && lnk::attached.load();
    return record.flash.load() != info::FlashState::Untouched &&
           (!present || (record.busy.load() && BeforeTheErase(record)));
}

bool Engine::Leave() {
    return WaitsForProjector() && Abandon();
}

bool Engine::Abandon() {
    Impl& job = *impl_;
    job.abandonAsked = false;
    if (!job.Running() || job.frontend == nullptr) {
        return false;
    }
    job.EndLeft();
    return true;
}

void Engine::RequestAbandon() {
    // Only lock-free atomic stores: this may run in a signal handler.
    impl_->abandonAsked.store(true);
    impl_->record.stop.store(true);
}

bool Engine::Restoring() const {
    return impl_->restoreApplication;
}

info::FlashState Engine::Flash() const {
    return impl_->record.flash.load();
}

State Engine::CurrentState() const {
    return impl_->record.state;
}

Progress Engine::CurrentProgress() const {
    Progress progress;
    progress.done = impl_->record.position.load();
    progress.total = impl_->record.total.load();
    progress.elapsedSeconds =
        static_cast<double>(plat::NowSeconds() - impl_->record.writeStartTime.load());
    return progress;
}

JobRecord& Engine::Record() {
    return impl_->record;
}

}  // namespace job
