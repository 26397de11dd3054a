#pragma once
// `ostrel-cli flash --all`: every projector present, or each --device given, flashed at
// the same time, each by a child process of its own (`flash --json --yes --device P`).
// One projector's failure never stops or spoils the others: each child has its own link,
// its own projector and its own process-log record.
#include "cli/Command.h"
#include "cli/FlashSettings.h"

namespace cli {

// Exit code 0 only when every projector verified; else the children's code when they all
// ended with the same one, else 4. Each child reads `input` as its standard input (the copy
// of this program's, for FILE "-"), or nothing when it is empty.
ExitCode FlashAll(const FlashSettings& settings, const LinkOptions& link, const Output& output,
                  const std::string& input);

// The exit code of the whole from the children's.
ExitCode CombinedCode(const std::vector<int>& childCodes);

}  // namespace cli
