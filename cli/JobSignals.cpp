/*
 * Turns the signals counted between a flash job's steps into None, Leave or Abandon, and reads a
 * typed answer without waiting. Decide is called once per step; while the job can still be left,
 * any signal leaves it. After that, AfterErase counts the stops, says once that the job goes on,
 * and on a later stop either abandons at once (no terminal) or asks the question. While asking_
 * holds, Answer polls the line reader for a reply.
 */
#include "cli/JobSignals.h"

#include <poll.h>
#include <unistd.h>

#include <memory>

namespace cli {
namespace {

constexpr const char* kGoesOn =
    "the erase has started: the job goes on to its end, since a projector left with half a "
    "firmware may not start again (Ctrl+C again abandons it at once)";
constexpr const char* kHungUp =
    "the terminal went away: the job goes on to its end and its result goes to the process "
    "log";
constexpr const char* kQuestion =
    "Abandon the job now? The flash is not usable as it stands: the projector must be "
    "flashed again before it is switched off. [y/N] ";

// Only these three spellings count as yes; any other line, an empty one included, lets the job go
// on.
bool IsYes(const std::string& answer) {
    return answer == "y" || answer == "Y" || answer == "yes";
}

}  // namespace

JobSignals::JobSignals(bool terminal, Teller tell, LineReader read, std::string goesOn)
    : terminal_(terminal),
      goesOn_(goesOn.empty() ? kGoesOn : std::move(goesOn)),
      tell_(std::move(tell)),
      read_(std::move(read)) {}

JobSignals::Action JobSignals::Decide(const Interruptions& got, bool canBeLeft) {
    // A hang-up clears terminal_ first, so a stop arriving in the same step is no longer turned
    // into a question.
    if (got.hangups > 0) {
        terminal_ = false;
    }
    if (!got.Any()) {
        return Action::None;
    }
    if (canBeLeft) {
        return Action::Leave;
    }
    return AfterErase(got);
}

JobSignals::Action JobSignals::AfterErase(const Interruptions& got) {
    if (got.stops == 0) {
        // The hang-up message is given only if nothing has yet told that the job goes on.
        if (!toldGoesOn_) {
            tell_(kHungUp);
        }
        toldGoesOn_ = true;
        // A question nobody can answer any more is not waited for.
        asking_ = false;
        return Action::None;
    }
    // Checked before stops_ grows: any further stop while the question waits abandons at once.
    if (asking_) {
        return Action::Abandon;  // asked again while the question waits
    }
    stops_ += got.stops;
    if (stops_ == 1) {
        tell_(goesOn_);
        toldGoesOn_ = true;
        return Action::None;
    }
    // Without a terminal, the second stop abandons outright, since nobody can be asked.
    if (!terminal_) {
        return Action::Abandon;
    }
    asking_ = true;
    tell_(kQuestion);
    return Action::None;
}

JobSignals::Action JobSignals::Answer() {
    if (!asking_) {
        return Action::None;
    }
    const std::optional<std::string> line = read_();
    if (!line) {
        return Action::None;
    }
    asking_ = false;
    if (IsYes(*line)) {
        return Action::Abandon;
    }
    // The count is set to 1 rather than 0, so the next stop goes straight to the question and
    // skips the first message again.
    stops_ = 1;  // the next Ctrl+C asks again
    tell_("the job goes on");
    return Action::None;
}

JobSignals::LineReader TerminalLineReader() {
    // The text typed so far is shared by every call of the reader, so a line split across steps is
    // joined; poll with a zero timeout never blocks.
    auto typed = std::make_shared<std::string>();
    return [typed]() -> std::optional<std::string> {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        while (::poll(&input, 1, 0) > 0 && (input.revents & (POLLIN | POLLHUP)) != 0) {
            char c = 0;
            // The end of the input ends the line typed so far.
            if (::read(STDIN_FILENO, &c, 1) != 1 || c == '\n') {
                std::string line = std::move(*typed);
                typed->clear();
                return line;
            }
            typed->push_back(c);
        }
        return std::nullopt;
    };
}

}  // namespace cli
