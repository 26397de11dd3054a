/*
 * Builds the argument list for one --all child from the parent's flash settings. It starts with a
 * fixed head that makes the child answer in JSON and confirm on its own, then adds this port's
 * capture file, each flag only when it is set, the timing values always, and the file last.
 */
#include "cli/FlashSettings.h"

#include "cli/Fleet.h"

namespace cli {

std::vector<std::string> ChildArguments(const FlashSettings& s, const LinkOptions& link,
                                        const std::string& port) {
    std::vector<std::string> arguments{"flash", "--json", "--yes", "--device", port};
    // One capture file per projector: the children never write into one file.
    const std::vector<std::string> capture = CaptureArguments(link, port);
    arguments.insert(arguments.end(), capture.begin(), capture.end());
    if (s.skipBoot) {
        arguments.push_back("--skip-boot");
    }
    if (s.noReset) {
        arguments.push_back("--no-reset");
    }
    if (s.noBootCheck) {
        arguments.push_back("--no-boot-check");
    }
    if (s.allowOlder) {
        arguments.push_back("--allow-older");
    }
    if (s.quiet) {
        arguments.push_back("--quiet");
    }
    arguments.insert(arguments.end(),
                     {"--delay", std::to_string(s.delayMs), "--wait", Decimal(s.waitSeconds),
                      "--boot-wait", Decimal(s.bootWaitSeconds)});
    if (s.clockSpeed != 1) {
        arguments.insert(arguments.end(), {"--fast", Decimal(s.clockSpeed)});
    }
    // The "--" ends the options, so a file name that begins with a dash still reaches the child as
    // the file.
    arguments.insert(arguments.end(), {"--", s.file});
    return arguments;
}

}  // namespace cli
