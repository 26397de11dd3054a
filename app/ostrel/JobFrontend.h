#pragma once
// The main window as the flash job's front end: the confirmations and messages as boxes,
// the status line, the gauge, the time, byte and checksum labels, the Start button's
// caption and the title bar's close icon, and the window's own bootloader handlers.
// It acts on the main window of the moment (FormOstrel), so a job's events never reach
// a window that is gone.
#include "job/Engine.h"

namespace ostrel {

class JobFrontend final : public job::Frontend {
  public:
    bool Ask(job::Question question, const std::string& text, const std::string& caption) override;
    void Status(const std::string& line) override;
    void StateChanged(job::State state) override;
    void ProgressChanged(const job::Progress& progress) override;
    void Message(const std::string& text, const std::string& caption) override;
    void Finished(const job::Result& result) override;
    void EnterBootloader() override;
    void ExitBootloader() override;
    void WaitingForProgrammingMode() override;
    void EraseStarted(int top, int first) override;
    void SectorErased(int index) override;
    void EraseEnded() override;
    void ChecksumShown(const std::string& label) override;
    void WaitForWorker(const std::function<bool()>& finished) override;
};

// The one front end of the window's job.
JobFrontend& WindowJobFrontend();

}  // namespace ostrel
