#include "app/ostrel/Ostrel_BCCunit.h"

#include "app/ostrel/FlashJob.h"
#include "app/ostrel/LoadedImage.h"
#include "link/State.h"

namespace ostrel {

using namespace vcl;

TFormOstrel* FormOstrel = nullptr;

void TFormOstrel::FormCreate(TObject* /*sender*/) {
    CentreWindow();
    for (TGroupBox* group : {GroupBoxFlashOption, GroupBoxFlashMode}) {
        if (!group->Enabled()) {
            group->Font()->SetColor(clGray);
        }
    }
    btnUSBopenClick(this);
    CheckBoxSkipBoot->SetChecked(false);
}

void TFormOstrel::btnCloseClick(TObject* /*sender*/) {
    Close();
}

void TFormOstrel::FormCloseQuery(TObject* /*sender*/, bool& canClose) {
    // The job's own view, not the writer's flag alone: a writer that ended lowers that flag
    // before the job has checked the flash, and a window closed then would leave the
    // flash unchecked without a word.
    canClose = !JobEngine().Busy();
    if (canClose) {
        return;
    }
    if (JobCanBeLeft()) {
        AskToLeaveWaitingJob();
        return;
    }
    MessageBox("Please wait till flash job finished.", "Flash is busy!");
}

void TFormOstrel::FormClose(TObject* /*sender*/) {
    // A running job is not stopped here: closing is refused while one runs.
    if (lnk::usbOpen.load()) {
        lnk::MyUSBclose();
    }
}

void TFormOstrel::timerStatusTimer(TObject* /*sender*/) {
    NameWorkingProjector();
    if (lnk::usbOpen.load() && lnk::attached.load()) {
        ShowIdentity();
        ShowInformation();
        if (imageCheck.imageValid && !FlashJob.busy.load()) {
            btnFlash->SetEnabled(true);
        }
        if (JobCanBeLeft() && !lnk::ostrelMode.load()) {
            ShowKeyHelp();  // the user's way to bring the projector to programming mode
        }
        if (!timerFlashState->Enabled()) {
            timerFlashState->SetEnabled(true);
        }
        return;
    }
    timerFlashState->SetEnabled(false);
    ShowWaiting("Wait USB Connection...");
    if (FlashJob.busy.load() && !JobCanBeLeft()) {
        lblKeyHelp->Hide();
    } else {
        ShowKeyHelp();
    }
    btnFlash->SetEnabled(false);
    // The job timer stops while no projector is attached: the engine still steps, so that
    // a write the projector left goes back to waiting, where it can be left, and a job
    // that makes no progress ends.
    if (JobEngine().Busy()) {
        JobEngine().Tick();
    }
}

void TFormOstrel::ShowKeyHelp() {
    lblKeyHelp->SetCaption(kKeyHelp);
    lblKeyHelp->Show();
}

void TFormOstrel::LogoAddressAccepted() {
    OpenDialog->SetFilter(kLogoFilter);
}

void TFormOstrel::IdentityFilled() {
    lblKeyHelp->Hide();
}

}  // namespace ostrel
