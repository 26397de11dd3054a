// The hidden erase buttons (the job engine's erases, run with the window as front end),
// the progress bar's way back from the sector gauge, and the boot-area option, which
// decides whether the first sectors are spared.
#include "app/ostrel/FlashJob.h"
#include "app/ostrel/JobFrontend.h"
#include "app/ostrel/Ostrel_BCCunit.h"
#include "app/shell/ProjectorInfo.h"
#include "domain/firmware/FirmwareImage.h"
#include "domain/info/InfoText.h"
#include "job/Erase.h"

namespace ostrel {

using namespace vcl;

void TFormOstrel::btnEraseFlashClick(TObject* /*sender*/) {
    job::EraseFirmware(WindowJobFrontend(), FlashJob, CheckBoxSkipBoot->Checked());
}

void TFormOstrel::btnEraseLogoClick(TObject* /*sender*/) {
    if (!shell::logoAddress) {
        return;  // never erase at an address the projector did not give
    }
    job::EraseLogo(WindowJobFrontend(), FlashJob, *shell::logoAddress, CheckBoxSkipBoot->Checked());
}

void TFormOstrel::RestoreGauge() {
    if (gaugeColour_) {
        ProgressBar->SetColor(*gaugeColour_);
        gaugeColour_.reset();
    }
    ProgressBar->SetMax(100);
    ProgressBar->SetMin(0);
    ShowStartPosition();
}

void TFormOstrel::ShowStartPosition() {
    const int64_t total = FlashJob.total.load();
    if (total > 0) {
        ProgressBar->SetPosition(static_cast<int>(FlashJob.position.load() * 100 / total));
    }
}

void TFormOstrel::CheckBoxSkipBootClick(TObject* /*sender*/) {
    if (!btnFlash->Enabled()) {
        return;  // a job runs (or none can start): its start offset stays
    }
    FlashJob.position = CheckBoxSkipBoot->Checked() ? static_cast<int32_t>(firmware::kBootSize) : 0;
    lblBytes->SetCaption(
        shell::FormatText("Bytes:%6d/%6d", FlashJob.position.load(), FlashJob.total.load()));
    ShowStartPosition();
}

}  // namespace ostrel
