// The flash job as the window runs it: the Start button hands the loaded bytes and the
// options to the job engine, the job timer steps the engine once a second, and between
// jobs the status line shows the projector's readiness or a failed job's outcome.
#include <string>

#include "app/ostrel/FlashJob.h"
#include "app/ostrel/JobFrontend.h"
#include "app/ostrel/LoadedImage.h"
#include "app/ostrel/Ostrel_BCCunit.h"
#include "app/shell/ProjectorInfo.h"
#include "domain/firmware/FirmwareImage.h"
#include "domain/info/FlashState.h"
#include "domain/info/InfoText.h"
#include "link/State.h"

namespace ostrel {

using namespace vcl;

namespace {

constexpr char kReadyStatus[] = "Ostrel ready!";
constexpr char kLeaveQuestion[] =
    "The projector has not entered programming mode yet.\n\n"
    "Press <OK> to stop waiting and end the flash job.";
constexpr char kLeaveAfterEraseQuestion[] =
    "Press <OK> to stop waiting and end the flash job: the projector must then be "
    "flashed again before it is switched off.";

// The question to a user who closes while the job waits for a projector that went away:
// what its flash holds now (erased, partly written, written), then what leaving means.
std::string LeaveQuestion(info::FlashState flash) {
    if (flash == info::FlashState::Untouched) {
        return kLeaveQuestion;
    }
    return std::string("The projector has not come back yet. ") + info::FlashStateAdvice(flash) +
           "\n\n" + kLeaveAfterEraseQuestion;
}

// A hidden information line holds no answer of the projector now attached.
std::string ShownOrUnknown(const TLabel& line, const std::string& unknown) {
    return line.Visible() ? line.Caption() : unknown;
}

}  // namespace

void TFormOstrel::btnFlashClick(TObject* /*sender*/) {
    lblCheckSum->Hide();
    if (FlashJob.busy.load()) {
        return;
    }
    if (!JobEngine().Start(WindowJobFrontend(), JobRequest())) {
        return;
    }
    ClearJobOutcome();
    btnFlash->SetEnabled(false);
}

job::Request TFormOstrel::JobRequest() const {
    job::Request request;
    job::Source& source = request.source;
    source.kind = imageCheck.imageValid ? job::Source::Kind::Firmware : job::Source::Kind::Logo;
    // Without a file name, a checked image or a logo the projector can take, the job has
    // nothing to flash: it asks and refuses.
    if (!flashFileName_.empty() && (imageCheck.imageValid || shell::logoReady)) {
        source.bytes = loadedJobBytes;
    }
    source.fileName = OpenDialog->FileName();
    if (imageCheck.imageValid) {
        source.imageRelease = imageCheck.imageRelease;
    }
    source.logoModel7616 = logoTarget_.model7616;
    source.logoWidth = logoTarget_.width;
    source.logoHeight = logoTarget_.height;

    job::Projector& projector = request.projector;
    projector.release = shell::deviceRelease;
    if (shell::logoReady) {
        projector.logoAddress = shell::logoAddress;
    }
    projector.model7616 = lnk::model7616.load();
    projector.displayWidth = shell::displayWidth;
    projector.displayHeight = shell::displayHeight;
    projector.description = lblDeviceDsc->Caption();
    projector.releaseLine = ShownOrUnknown(*lblRelease, shell::ReleaseLine(std::nullopt));
    projector.versionLine = ShownOrUnknown(*lblVersion, shell::VersionLine(std::nullopt));
    projector.lifeLine = ShownOrUnknown(*lblUnitLife, shell::LifeLine(std::nullopt));

    request.options.skipBoot = CheckBoxSkipBoot->Checked();
    request.options.reset = cbReset->Checked();
    return request;
}

void TFormOstrel::timerFlashStateTimer(TObject* /*sender*/) {
    if (leaveQuestionOpen_) {
        return;  // the user may be about to end the job: it must not erase meanwhile
    }
    if (FlashJob.state == JobState::Idle && !FlashJob.busy.load()) {
        ShowStatus(IdleStatus());
        return;
    }
    JobEngine().Tick();
}

void TFormOstrel::ShowStatus(const std::string& text) {
    lblMsg->SetCaption(text);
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

void TFormOstrel::KeepOutcome(const std::string& status) {
    outcome_ = status;
    outcomeFile_ = OpenDialog->FileName();
}

bool TFormOstrel::JobCanBeLeft() const {
    return JobEngine().WaitsForProjector();
}

void TFormOstrel::AskToLeaveWaitingJob() {
    leaveQuestionOpen_ = true;
    const bool leave =
        MessageBox(LeaveQuestion(JobEngine().Flash()), "Flash job", mbOKCancel) == idOK;
    leaveQuestionOpen_ = false;
    if (leave) {
        JobEngine().Leave();
    }
}

}  // namespace ostrel
