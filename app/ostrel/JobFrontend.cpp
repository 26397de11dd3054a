/*
 * Turns the job engine's events into changes on the main window. Each event that touches controls
 * goes through OnWindow, which runs it on the window thread and drops it when FormOstrel is null;
 * Ask and Message open their boxes directly. State changes set the Start button's caption and take
 * away or give back the close icon. An erase first reranges and greys the gauge, then moves it
 * once per sector, then hands it to RestoreGauge. Finished keeps a failed job's status on the
 * window, and the bootloader events call the window's own button handlers.
 */
#include "app/ostrel/JobFrontend.h"

#include <functional>

#include "app/ostrel/LoadedImage.h"
#include "app/ostrel/Ostrel_BCCunit.h"
#include "domain/firmware/FirmwareImage.h"
#include "domain/info/InfoText.h"
#include "job/Text.h"
#include "platform/vcl/WindowThread.h"
#include "platform/vcl/core/Program.h"

namespace ostrel {

using namespace vcl;

namespace {

// Runs `show` with the main window on the window thread (the writer's events come from
// its own thread), when there is a main window.
void OnWindow(const std::function<void(TFormOstrel&)>& show) {
    CallOnWindowThread([&show] {
        if (FormOstrel != nullptr) {
            show(*FormOstrel);
        }
    });
}

}  // namespace

// Created on first call and kept for the whole run; the erase buttons and Start both pass this one
// object.
JobFrontend& WindowJobFrontend() {
    static JobFrontend frontend;
    return frontend;
}

// Shows the box on the calling thread, without OnWindow; OK answers true, any other button false.
bool JobFrontend::Ask(job::Question /*question*/, const std::string& text,
                      const std::string& caption) {
    return MessageBox(text, caption, mbOKCancel) == idOK;
}

void JobFrontend::Status(const std::string& line) {
    OnWindow([&line](TFormOstrel& form) {
        form.ShowStatus(line);
        form.lblMsg->Repaint();  // seen before an erase holds the window thread
    });
}

void JobFrontend::StateChanged(job::State state) {
    OnWindow([state](TFormOstrel& form) {
        switch (state) {
            case job::State::Idle:
                form.btnFlash->SetCaption("Start");
                break;
            case job::State::AwaitProgramming:
                form.lblMsg->Show();
                // Removes the close icon while the job awaits programming mode; the Verifying
                // state and Finished add it back with <<.
                form.SetBorderIcons(form.BorderIcons() >> biSystemMenu);
                break;
            case job::State::AwaitErase:
                form.lblKeyHelp->Hide();
                break;
            case job::State::Writing:
                form.btnFlash->SetCaption("Busy");
                break;
            case job::State::Verifying:
                form.SetBorderIcons(form.BorderIcons() << biSystemMenu);
                form.btnFlash->SetCaption("Start");
                break;
        }
    });
}

void JobFrontend::ProgressChanged(const job::Progress& progress) {
    OnWindow([&progress](TFormOstrel& form) {
        // Skipped when total is 0, which avoids a division by zero; done 32768 of total 65536 sets
        // the bar to 50.
        if (progress.total > 0) {
            form.ProgressBar->SetPosition(static_cast<int>(progress.done * 100 / progress.total));
        }
        // For example, 125 seconds shows as Time:02:05.
        const auto elapsed = static_cast<int64_t>(progress.elapsedSeconds);
        form.lblTime->SetCaption(shell::FormatText("Time:%02d:%02d", static_cast<int>(elapsed / 60),
                                                   static_cast<int>(elapsed % 60)));
        form.lblBytes->SetCaption(shell::FormatText(
            "Bytes:%6d/%6d", static_cast<int>(progress.done), static_cast<int>(progress.total)));
    });
}

void JobFrontend::Message(const std::string& text, const std::string& caption) {
    MessageBox(text, caption);
}

void JobFrontend::Finished(const job::Result& result) {
    // A refusal ends the program only when its status equals the boot-area text built from the
    // loaded byte count and kBootSize. Any other refusal returns and leaves the window as it is.
    if (result.outcome == job::Outcome::Refused) {
        // The window has always ended the program after this box: an image that would
        // leave nothing to write once its boot area is spared.
        if (result.status == job::Format(job::kBootAreaRefusal,
                                         static_cast<unsigned>(loadedJobBytes.size()),
                                         static_cast<unsigned>(firmware::kBootSize))) {
            Halt(1);
        }
        return;
    }
    OnWindow([&result](TFormOstrel& form) {
        form.SetBorderIcons(form.BorderIcons() << biSystemMenu);
        form.btnFlash->SetCaption("Start");
        // A failed job's outcome stays on the status line until the next job or load.
        if (result.outcome != job::Outcome::Verified) {
            form.KeepOutcome(result.status);
        }
    });
}

void JobFrontend::EnterBootloader() {
    OnWindow([](TFormOstrel& form) { form.btnEnterBootLoaderClick(&form); });
}

void JobFrontend::ExitBootloader() {
    OnWindow([](TFormOstrel& form) { form.btnExitBLClick(&form); });
}

void JobFrontend::WaitingForProgrammingMode() {
    OnWindow([](TFormOstrel& form) { form.ShowKeyHelp(); });
}

void JobFrontend::EraseStarted(int top, int first) {
    OnWindow([top, first](TFormOstrel& form) {
        form.ProgressBar->SetMax(top);
        form.ProgressBar->SetMin(first);
        // The colour is saved before grey is set, so RestoreGauge can put it back later. The range
        // is set in sector numbers, from first to top.
        form.gaugeColour_ = form.ProgressBar->Color();
        form.ProgressBar->SetColor(clGray);
    });
}

void JobFrontend::SectorErased(int index) {
    OnWindow([index](TFormOstrel& form) { form.ProgressBar->SetPosition(index); });
}

void JobFrontend::EraseEnded() {
    OnWindow([](TFormOstrel& form) { form.RestoreGauge(); });
}

void JobFrontend::ChecksumShown(const std::string& label) {
    OnWindow([&label](TFormOstrel& form) {
        form.lblCheckSum->SetCaption(label);
        form.lblCheckSum->Show();
    });
}

// Serves the window thread's queued calls until finished returns true, so the writer's OnWindow
// events can still run during the wait.
void JobFrontend::WaitForWorker(const std::function<bool()>& finished) {
    vcl::ServeCallsUntil(finished);
}

}  // namespace ostrel
