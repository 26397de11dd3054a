#include "cli/OptionChecks.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace cli {

const CLI::Validator& Seconds() {
    static const CLI::Validator seconds(
        [](std::string& text) -> std::string {
            char* end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            const bool number = !text.empty() && end != nullptr && *end == '\0';
            if (!number || !std::isfinite(value) || value < 0) {
                return "'" + text + "' is not a number of seconds (0 or more)";
            }
            return "";
        },
        "SECONDS");
    return seconds;
}

}  // namespace cli
