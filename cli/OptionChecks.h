#pragma once
// Checks of option values whose refusals are short sentences (the toolkit's own ranges
// print their bounds to 300 digits).
#include <CLI/CLI.hpp>

namespace cli {

// A number of seconds, 0 or more ("--wait: 'x' is not a number of seconds (0 or more)").
const CLI::Validator& Seconds();

}  // namespace cli
