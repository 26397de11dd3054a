#pragma once
// What a flash job does with the signals that reach it, decided between the job's steps.
// Before the erase any of them leaves the job cleanly. After it the job goes on to its
// end; a second Ctrl+C or SIGTERM abandons it at once, after asking on a terminal (an
// answer other than yes lets it go on, a third signal while the question waits is a yes).
// A hang-up never abandons anything: it only means that nobody is at the terminal any
// more, so nothing is asked from then on.
#include <functional>
#include <optional>
#include <string>

#include "cli/Interruption.h"

namespace cli {

class JobSignals {
  public:
    enum class Action { None, Leave, Abandon };

    // A line typed at the terminal, when a whole one is there; never waits.
    using LineReader = std::function<std::optional<std::string>()>;
    // What the person at the terminal is told.
    using Teller = std::function<void(const std::string&)>;

    // `terminal`: questions can be asked (standard input is a terminal). `goesOn`: what
    // the first stop after the erase is told (empty: the words for one job).
    JobSignals(bool terminal, Teller tell, LineReader read, std::string goesOn = {});

    // The signals taken since the last step, for a job that can still be left or not.
    Action Decide(const Interruptions& got, bool canBeLeft);
    // The answer to a pending question, once typed.
    Action Answer();
    bool Asking() const { return asking_; }

  private:
    Action AfterErase(const Interruptions& got);

    bool terminal_;
    std::string goesOn_;
    Teller tell_;
    LineReader read_;
    int stops_ = 0;  // Ctrl+C and SIGTERM since the erase (or since the last "no")
    bool toldGoesOn_ = false;
    bool asking_ = false;
};

// Reads standard input without waiting, a line at a time.
JobSignals::LineReader TerminalLineReader();

}  // namespace cli
