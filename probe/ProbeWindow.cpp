/*
 * Drives the probe window's three steps. timerStatusTimer polls the link state and highlights memo
 * 1 while waiting for USB, memo 2 when attached but not in Ostrel mode, and memo 3 once in Ostrel
 * mode. Check sets checkRequested and starts the test timer. TimerTestOstrelTimer then moves
 * testStep from 0 to 1 by sending the enter-bootloader command, and from 1 to 2 once Ostrel mode
 * is seen. Closing sends the projector out of Ostrel mode first when needed, then closes USB. The
 * flow's state lives in file-scope globals that ResetProbeTest clears.
 */
#include "probe/ProbeWindow.h"

#include "link/State.h"
#include "platform/clock/Clock.h"

namespace probe {

using namespace vcl;

TFormOstrel* FormOstrel = nullptr;
bool checkRequested = false;
// 0: command not yet sent; 1: sent, waiting for Ostrel mode; 2: Ostrel mode reached.
int testStep = 0;

void ResetProbeTest() {
    checkRequested = false;
    testStep = 0;
}

void Highlight(TMemo* memo) {
    memo->Font()->SetColor(clBlack);
    memo->Font()->SetStyle({fsBold});
}

void Grey(TMemo* memo) {
    memo->Font()->SetColor(clGray);
    memo->Font()->SetStyle({});
}

namespace {

bool InOstrelMode() {
    // Ostrel mode is recognised only by the link's serial number index equalling
    // kOstrelModeSerialIndex.
    return lnk::serialNumberIndex.load() == lnk::kOstrelModeSerialIndex;
}

}  // namespace

void TFormOstrel::FormCreate(TObject* /*sender*/) {
    CentreWindow();
    // USB is opened straight away when the window is created, after centring.
    btnUSBopenClick(this);
}

void TFormOstrel::btnCloseClick(TObject* /*sender*/) {
    Close();
}

void TFormOstrel::FormClose(TObject* /*sender*/) {
    // The projector is sent out of Ostrel mode only when it is open, attached and in that mode;
    // the sleep gives the command time before USB is closed.
    if (lnk::usbOpen.load() && lnk::attached.load() && InOstrelMode()) {
        btnExitBLClick(this);
        plat::Sleep(kCloseWaitMs);
    }
    lnk::MyUSBclose();
}

void TFormOstrel::ShowStep(int step) {
    TMemo* memos[] = {Memo1, Memo2, Memo3};
    // Step 1 to 3 highlights memo step-1 and greys the others; any other step greys all three.
    for (int i = 0; i < 3; ++i) {
        if (i + 1 == step) {
            Highlight(memos[i]);
        } else {
            Grey(memos[i]);
        }
    }
}

void TFormOstrel::timerStatusTimer(TObject* /*sender*/) {
    NameWorkingProjector();
    if (lnk::usbOpen.load() && lnk::attached.load()) {
        ShowIdentity();
        ShowInformation();
        if (InOstrelMode()) {
            ShowStep(3);
            btnCheckOstrel->SetEnabled(false);
        } else if (!checkRequested) {
            ShowStep(2);
            btnCheckOstrel->SetEnabled(true);
        }
        return;
    }
    ShowWaiting("Wait USB Connection!");
    // Once the test has started, the memos keep their step while the projector restarts.
    if (!TimerTestOstrel->Enabled()) {
        ShowStep(1);
        btnCheckOstrel->SetEnabled(false);
    }
}

void TFormOstrel::btnCheckOstrelClick(TObject* /*sender*/) {
    // The test timer then ticks once a second, the interval set when the window is built.
    TimerTestOstrel->SetEnabled(true);
    checkRequested = true;
    Grey(Memo2);
    btnCheckOstrel->SetEnabled(false);
}

void TFormOstrel::TimerTestOstrelTimer(TObject* /*sender*/) {
    switch (testStep) {
        case 0:
            if (lnk::usbOpen.load() && lnk::attached.load() && checkRequested) {
                // Set first: boxes of the switch let further ticks run.
                testStep = 1;
                lblMsg->SetCaption(kSwitchingText);
                lblMsg->Show();
                btnEnterBootLoaderClick(this);
                // This sleep blocks the window thread for kAfterEnterMs.
                plat::Sleep(kAfterEnterMs);
            }
            break;
        case 1:
            if (InOstrelMode()) {
                testStep = 2;
                lblMsg->SetCaption(kEnteredText);
                Grey(Memo2);
                btnCheckOstrel->SetEnabled(false);
                Highlight(Memo3);
            }
            break;
        default:
            // Each tick after step 2 clears checkRequested, so the status timer shows step 2 and
            // enables Check again if the projector is attached but no longer in Ostrel mode.
            checkRequested = false;
            break;
    }
}

}  // namespace probe
