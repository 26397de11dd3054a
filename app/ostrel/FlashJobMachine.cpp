// The flash job: the Start button with its confirmations, and the state machine that
// the job timer steps once a second from bootloader entry through erase, write and
// checksum comparison to the projector's restart.
#include <cstdio>
#include <limits>

#include "app/firmware/FirmwareImage.h"
#include "app/logo/Mysplash.h"
#include "app/ostrel/FlashJob.h"
#include "app/ostrel/LoadedImage.h"
#include "app/ostrel/Mythread.h"
#include "app/ostrel/Ostrel_BCCunit.h"
#include "app/shell/InfoText.h"
#include "app/shell/ProjectorInfo.h"
#include "link/State.h"
#include "log/Myini.h"
#include "platform/clock/Clock.h"

namespace ostrel {

using namespace vcl;

namespace {

constexpr char kOlderQuestion[] =
    "File release date is older than device's!\n\n      Press <OK> to replace it.";
constexpr char kStartQuestion[] = "Press <OK> to start erase and update the firmware";
constexpr char kIrreversibleQuestion[] =
    "Firmware update is not reversible!\n\n  Once it started it can not stop!\n\n"
    "          Press <OK> to start!";

// Status lines, blanks included: the process log records them as they stand.
constexpr char kSwitchingStatus[] = "Switching to programming mode...                 ";
constexpr char kEraseFirmwareStatus[] = "Erasing old firmware...                          ";
constexpr char kEraseLogoStatus[] = "Erasing old logo...                              ";
constexpr char kUpgradeFirmwareStatus[] = "Upgrading new firmware...                        ";
constexpr char kChangeLogoStatus[] = "Changing new logo...                             ";
constexpr char kCompletedStatus[] = "Update Completed!   ";
constexpr char kEraseFailedStatus[] = "Erase failed! The job has ended.";
constexpr char kReadyStatus[] = "Ostrel ready!";
constexpr char kVerified[] = " Verified!";
constexpr char kChecksumInvalid[] = "Checksum invalid!\n";
constexpr char kInvalidMark[] = " invalid!";
constexpr char kRestartStatus[] =
    "Projector restarted during the write! The job starts again (%d of %d).";
constexpr char kProjectorLeftStatus[] =
    "Projector restarted during the write too often! The job has ended.";
constexpr char kLeftBeforeEraseStatus[] = "Flash job ended before the erase: nothing was changed.";
constexpr char kWriteFailureStatus[] = "USB WritePipe Err:0%X, attempt %d of %d";
constexpr char kLeaveQuestion[] =
    "The projector has not entered programming mode yet.\n\n"
    "Press <OK> to stop waiting and end the flash job.";

constexpr uint32_t kAfterResetWaitMs = 3000;

bool Confirmed(const char* question, const char* caption) {
    return MessageBox(question, caption, mbOKCancel) == idOK;
}

}  // namespace

void TFormOstrel::btnFlashClick(TObject* /*sender*/) {
    lblCheckSum->Hide();
    if (FlashJob.busy.load()) {
        return;
    }
    const bool older = imageCheck.imageValid &&
                       firmware::ImageIsOlder(imageCheck.imageRelease, shell::deviceRelease);
    if (older && !Confirmed(kOlderQuestion, "Warning")) {
        return;
    }
    if (!Confirmed(kStartQuestion, "Warning") ||
        !Confirmed(kIrreversibleQuestion, "Warning again")) {
        return;
    }
    if (flashFileName_.empty()) {
        return;
    }
    if (!PrepareJobFile()) {
        return;
    }
    ClearJobOutcome();
    restarts_ = 0;
    restartPending_ = false;
    FlashJob.busy = true;
    btnFlash->SetEnabled(false);
    StartJobLog();
}

bool TFormOstrel::PrepareJobFile() {
    FlashJob.position = 0;
    FlashJob.checksum = 0;
    if (!OpenJobFile()) {
        return false;
    }
    // A completed erase of an earlier run must not let this one write before erasing.
    FlashJob.eraseDone = false;
    FlashJob.writeDone = false;
    FlashJob.writeComplete = false;
    FlashJob.projectorLeft = false;
    return true;
}

bool TFormOstrel::OpenJobFile() {
    if (!imageCheck.imageValid && !shell::logoReady) {
        return false;
    }
    // The bytes checked at the load, never the file on disk again.
    std::FILE* file = OpenLoadedJobBytes();
    long size = -1;
    if (file != nullptr && std::fseek(file, 0, SEEK_END) == 0) {
        size = std::ftell(file);
    }
    // The job's offsets are signed 32-bit; no flash of the projector comes near that.
    if (size < 0 || size > std::numeric_limits<int32_t>::max()) {
        MessageBox("File seek error", "File");
        if (file != nullptr) {
            std::fclose(file);
        }
        return false;
    }
    FlashJob.total = static_cast<int32_t>(size);
    if (CheckBoxSkipBoot->Checked() && imageCheck.imageValid) {
        FlashJob.position = static_cast<int32_t>(firmware::kBootSize);
        if (size <= static_cast<long>(firmware::kBootSize)) {
            MessageBox(shell::FormatText("Image size (%X) < Bootsize (%X)",
                                         static_cast<unsigned>(size), firmware::kBootSize),
                       "Error");
            std::fclose(file);
            Halt(1);
        }
    }
    std::fseek(file, FlashJob.position.load(), SEEK_SET);
    FlashJob.file = file;
    return true;
}

void TFormOstrel::StartJobLog() {
    processlog::JobDescription job;
    job.file = OpenDialog->FileName();
    job.device = lblDeviceDsc->Caption();
    job.deviceRelease = lblRelease->Caption();
    job.deviceVersion = lblVersion->Caption();
    job.deviceLife = lblUnitLife->Caption();
    if (imageCheck.imageValid) {
        job.fileRelease = imageCheck.imageRelease;
    }
    processlog::StartProcessLog(job);
}

void TFormOstrel::timerFlashStateTimer(TObject* /*sender*/) {
    if (leaveQuestionOpen_) {
        return;  // the user may be about to end the job: it must not erase meanwhile
    }
    switch (FlashJob.state) {
        case JobState::Idle:
            IdleStep();
            break;
        case JobState::AwaitProgramming:
            AwaitProgrammingStep();
            break;
        case JobState::AwaitErase:
            AwaitEraseStep();
            break;
        case JobState::Writing:
            WritingStep();
            break;
        case JobState::Verifying:
            VerifyingStep();
            break;
    }
}

void TFormOstrel::ShowStatus(const std::string& text) {
    lblMsg->SetCaption(text);
}

void TFormOstrel::RecordStatus() {
    processlog::WriteProcessStatus(lblMsg->Caption());
}

std::string TFormOstrel::IdleStatus() {
    if (!outcome_.empty() && OpenDialog->FileName() == outcomeFile_) {
        return outcome_;
    }
    outcome_.clear();
    return lnk::ostrelMode.load() ? kReadyStatus : "";
}

void TFormOstrel::ClearJobOutcome() {
    outcome_.clear();
    outcomeFile_.clear();
}

void TFormOstrel::IdleStep() {
    if (!FlashJob.busy.load()) {
        ShowStatus(IdleStatus());
        return;
    }
    // The state moves first: ticks from a message box of the bootloader entry act on
    // the next state.
    FlashJob.state = JobState::AwaitProgramming;
    if (restartPending_) {
        restartPending_ = false;
        StartJobLog();  // each run of a restarted job has its own record
    }
    lblMsg->Show();
    ShowStatus(kSwitchingStatus);
    RecordStatus();
    SetBorderIcons(BorderIcons() >> biSystemMenu);
    btnEnterBootLoaderClick(this);
}

void TFormOstrel::AwaitProgrammingStep() {
    if (!lnk::ostrelMode.load()) {
        ShowKeyHelp();
        return;
    }
    lblKeyHelp->Hide();
    const bool firmwareJob = imageCheck.imageValid;
    if (!firmwareJob && !shell::logoReady) {
        return;
    }
    FlashJob.state = JobState::AwaitErase;
    ShowStatus(firmwareJob ? kEraseFirmwareStatus : kEraseLogoStatus);
    lblMsg->Repaint();  // seen before the erase holds the window thread
    RecordStatus();
    if (firmwareJob) {
        btnEraseFlashClick(this);
    } else {
        btnEraseLogoClick(this);
    }
    // The erase has shown why it stopped; without this the job would wait for ever.
    if (!FlashJob.eraseDone.load() && FlashJob.state == JobState::AwaitErase) {
        EndJobAfterFailedErase();
    }
}

void TFormOstrel::EndJobAfterFailedErase() {
    EndJob(kEraseFailedStatus);
}

void TFormOstrel::EndJob(const std::string& status) {
    if (FlashJob.file != nullptr) {
        std::fclose(FlashJob.file);
        FlashJob.file = nullptr;
    }
    FlashJob.state = JobState::Idle;
    FlashJob.projectorLeft = false;
    FlashJob.busy = false;
    restartPending_ = false;
    SetBorderIcons(BorderIcons() << biSystemMenu);
    btnFlash->SetCaption("Start");
    RestoreGauge();
    ShowStatus(status);
    RecordStatus();
    KeepOutcome(status);
}

void TFormOstrel::KeepOutcome(const std::string& status) {
    outcome_ = status;
    outcomeFile_ = OpenDialog->FileName();
}

bool TFormOstrel::JobCanBeLeft() const {
    // Until the erase starts the projector holds what it held: the job can be left.
    return FlashJob.busy.load() &&
           (FlashJob.state == JobState::Idle || FlashJob.state == JobState::AwaitProgramming);
}

void TFormOstrel::AskToLeaveWaitingJob() {
    leaveQuestionOpen_ = true;
    const bool leave = Confirmed(kLeaveQuestion, "Flash job");
    leaveQuestionOpen_ = false;
    if (leave && JobCanBeLeft()) {
        EndJob(kLeftBeforeEraseStatus);
    }
}

void TFormOstrel::RestartAfterProjectorLeft() {
    FlashJob.projectorLeft = false;
    // The image has not changed and the flash is not usable as it stands: erasing and
    // writing it again is what the user would do, a bounded number of times.
    if (restarts_ >= kJobRestarts || !PrepareJobFile()) {
        EndJob(kProjectorLeftStatus);
        return;
    }
    ++restarts_;
    btnFlash->SetCaption("Start");
    ShowStatus(shell::FormatText(kRestartStatus, restarts_, kJobRestarts));
    RecordStatus();
    restartPending_ = true;
    FlashJob.state = JobState::Idle;  // busy stays set: the next tick enters the bootloader
}

void TFormOstrel::ShowWriteFailure(uint32_t status, int attempt) {
    ShowStatus(shell::FormatText(kWriteFailureStatus, status, attempt, kBlockAttempts));
    RecordStatus();
}

void TFormOstrel::ShowWritingStatus() {
    ShowStatus(imageCheck.imageValid ? kUpgradeFirmwareStatus : kChangeLogoStatus);
    RecordStatus();
}

void TFormOstrel::AwaitEraseStep() {
    if (!FlashJob.eraseDone.load()) {
        return;
    }
    ShowWritingStatus();
    btnFlash->SetCaption("Busy");
    FlashJob.state = JobState::Writing;
    FlashJob.writeDone = false;
    auto* writer = new TmyThread(true);
    writer->SetPriority(tpHighest);
    writer->Resume();
}

void TFormOstrel::WritingStep() {
    if (!FlashJob.writeDone.load()) {
        return;
    }
    if (FlashJob.projectorLeft.load()) {
        RestartAfterProjectorLeft();
        return;
    }
    SetBorderIcons(BorderIcons() << biSystemMenu);
    btnFlash->SetCaption("Start");
    ShowStatus(kCompletedStatus);
    RecordStatus();
    FlashJob.state = JobState::Verifying;
}

void TFormOstrel::VerifyingStep() {
    if (verifying_) {
        return;  // a tick from one of this step's own message boxes or waits
    }
    verifying_ = true;
    const uint32_t checksum = FlashJob.checksum.load();
    lblCheckSum->SetCaption(shell::FormatText("Checksum:0x%08X", checksum));
    lblCheckSum->Show();
    const uint32_t projectorSum = lnk::ReadFlashChecksum();
    // Equal sums prove nothing for a write that was cut short or skipped a block.
    if (projectorSum == checksum && FlashJob.writeComplete.load()) {
        lblCheckSum->SetCaption(lblCheckSum->Caption() + kVerified);
        ShowStatus(lblMsg->Caption() + lblCheckSum->Caption());
        RecordStatus();
    } else {
        lblCheckSum->SetCaption(lblCheckSum->Caption() + kInvalidMark);
        ShowStatus(lblMsg->Caption() + kChecksumInvalid);
        RecordStatus();
        KeepOutcome(lblMsg->Caption());
        MessageBox("Checksum invalid!\nFlash upgrade failed!", "Checksum Error");
    }
    lnk::ostrelMode = false;
    if (cbReset->Checked()) {
        btnExitBLClick(this);
        plat::Sleep(kAfterResetWaitMs);
    }
    FlashJob.state = JobState::Idle;
    verifying_ = false;
}

}  // namespace ostrel
