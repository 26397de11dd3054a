#pragma once
// Checks of option values whose refusals are short sentences naming what is wanted (the
// toolkit's own checks print their bounds in its words, or only the value).
#include <CLI/CLI.hpp>
#include <cstdint>
#include <initializer_list>

namespace cli {

// A number of seconds, 0 or more ("--wait: 'x' is not a number of seconds (0 or more)").
const CLI::Validator& Seconds();

// A whole number from `low` to `high` written in decimal digits
// ("--delay: '-1' is not a whole number from 0 to 1000").
CLI::Validator WholeNumber(int64_t low, int64_t high);

// One of a few whole numbers ("--depth: '12' is not one of 24, 16, 8").
CLI::Validator OneOf(std::initializer_list<int64_t> values);

}  // namespace cli
