/*
 * Builds CLI11 validators, each returning an empty string to accept a value or a sentence quoting
 * the value to refuse it. WholeNumber and OneOf both parse through Whole, so each refuses text
 * that is not plain decimal, including "+5", " 5" or "0x10". Seconds is one static validator
 * shared by every option that uses it.
 */
#include "cli/OptionChecks.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace cli {
namespace {

// Decimal digits with an optional minus sign, nothing else (no blanks, no fraction, no
// hexadecimal), within the range of int64_t.
std::optional<int64_t> Whole(const std::string& text) {
    // `digits` is where the digits must begin: after a leading minus, else at 0.
    const size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
    // Empty text or a lone "-" has no digits and is refused.
    if (text.size() == digits ||
        text.find_first_not_of("0123456789", digits) != std::string::npos) {
        return std::nullopt;
    }
    // strtoll sets errno only on failure, so it is cleared first to tell a range error from a
    // leftover one.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    // Digits beyond the range of long long, e.g. twenty nines, are refused here rather than
    // clamped.
    if (errno == ERANGE) {
        return std::nullopt;
    }
    return static_cast<int64_t>(value);
}

}  // namespace

const CLI::Validator& Seconds() {
    // Built once on first use and returned by reference to every caller.
    static const CLI::Validator seconds(
        [](std::string& text) -> std::string {
            char* end = nullptr;
            // strtod also takes leading blanks, exponents and "inf" or "nan". The end pointer must
            // reach the terminator, isfinite drops infinities and NaN, and negatives are refused,
            // so "1e3" passes but "-1" and "5s" do not.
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

CLI::Validator WholeNumber(int64_t low, int64_t high) {
    return CLI::Validator(
        [low, high](std::string& text) -> std::string {
            const std::optional<int64_t> value = Whole(text);
            if (!value || *value < low || *value > high) {
                return "'" + text + "' is not a whole number from " + std::to_string(low) + " to " +
                       std::to_string(high);
            }
            return "";
        },
        "N");
}

// The names are joined once, in the order given, e.g. {24, 16, 8} gives "24, 16, 8".
CLI::Validator OneOf(std::initializer_list<int64_t> values) {
    const std::vector<int64_t> allowed(values);
    std::string names;
    for (const int64_t value : allowed) {
        names += (names.empty() ? "" : ", ") + std::to_string(value);
    }
    return CLI::Validator(
        [allowed, names](std::string& text) -> std::string {
            const std::optional<int64_t> value = Whole(text);
            for (const int64_t candidate : allowed) {
                // An unparsed value is an empty optional, which equals no candidate, so such text
                // falls through to the refusal.
                if (value == candidate) {
                    return "";
                }
            }
            return "'" + text + "' is not one of " + names;
        },
        "N");
}

}  // namespace cli
