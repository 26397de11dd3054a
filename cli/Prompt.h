#pragma once
// A yes-or-no question on the terminal, read from standard input. Ctrl+C, SIGTERM or a
// hang-up while it waits answers it no, like the end of the input: a confirmation before
// anything is sent can always be refused that way, and the program then ends as after a
// "no" (nothing changed, its usual exit status) instead of dying half-way.
#include <string>

namespace cli {

enum class Reply {
    Yes,          // "y", "Y" or "yes"
    No,           // any other line
    Interrupted,  // Ctrl+C, SIGTERM or SIGHUP while it waited
    EndOfInput,   // standard input ended
};

// Prints `question` on standard error and waits for a line on standard input.
Reply Ask(const std::string& question);

}  // namespace cli
