/*
 * Asks a yes/no question on standard error and reads the answer from standard input one byte at a
 * time. It polls with a short timeout, so an interruption is noticed even while no key is pressed.
 * Only "y", "Y" or "yes" exactly count as yes; any other line, an empty one included, is no.
 */
#include "cli/Prompt.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "cli/Interruption.h"

namespace cli {
namespace {

// How often the wait looks for a signal that arrived between two looks.
constexpr int kLookMs = 100;

bool IsYes(const std::string& answer) {
    return answer == "y" || answer == "Y" || answer == "yes";
}

}  // namespace

Reply Ask(const std::string& question) {
    CatchInterruptions();
    std::fputs(question.c_str(), stderr);
    std::fflush(stderr);
    std::string line;
    for (;;) {
        if (TakeInterruptions().Any()) {
            std::fputc('\n', stderr);
            return Reply::Interrupted;
        }
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&input, 1, kLookMs);
        // A poll failure other than EINTR ends the question as EndOfInput, without the newline
        // printed for end of input.
        if (ready < 0 && errno != EINTR) {
            return Reply::EndOfInput;
        }
        if (ready <= 0) {
            continue;
        }
        char c = 0;
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // End of input, or a read error other than EINTR, before a newline discards the partial
        // line.
        if (got <= 0) {
            std::fputc('\n', stderr);
            return Reply::EndOfInput;
        }
        if (c == '\n') {
            return IsYes(line) ? Reply::Yes : Reply::No;
        }
        line.push_back(c);
    }
}

}  // namespace cli
