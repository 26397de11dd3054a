#pragma once
// Where a command's results go. Data goes to standard output: one JSON document with
// --json, else lines of text. Everything else (notes, warnings, errors) goes to standard
// error, so that `ostrel-cli info --json | jq` always sees one clean document.
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/ExitCode.h"

namespace cli {

using Json = nlohmann::ordered_json;

// How much a command tells besides its results: --quiet only its failure and results,
// --verbose each step as well.
enum class Verbosity { Quiet, Normal, Verbose };

class Output {
  public:
    // `lines`: with --json the command prints JSON lines (one object a line, as they
    // happen) instead of one document; its failure is one such line too.
    explicit Output(bool json, bool lines = false, std::FILE* data = stdout,
                    std::FILE* notes = stderr, Verbosity verbosity = Verbosity::Normal)
        : json_(json), lines_(lines), data_(data), notes_(notes), verbosity_(verbosity) {}

    bool Json() const { return json_; }
    bool Quiet() const { return verbosity_ == Verbosity::Quiet; }
    // A step of the work, told with --verbose only (standard error).
    void Detail(const std::string& text) const;
    // A warning or error that --quiet keeps (standard error).
    void Warn(const std::string& text) const;
    // The command's one document (--json only).
    void Document(const cli::Json& document) const;
    // One JSON line, written at once (--json with JSON lines only), stamped with the time
    // it was made ("time": UTC, ISO 8601, milliseconds).
    void Event(const cli::Json& event) const;
    // One line of text results (without --json only).
    void Line(const std::string& text) const;
    // A note for the person at the terminal, never part of the data; not with --quiet.
    void Note(const std::string& text) const;
    // How a failed command ends: the message on standard error and, with --json, a
    // document {"error": ..., "exit_code": ...} in place of the results.
    void Fail(const Failure& failure) const;

  private:
    bool json_;
    bool lines_;
    std::FILE* data_;
    std::FILE* notes_;
    Verbosity verbosity_;
};

// "2026-01-31T12:00:00.250Z".
std::string TimeStamp(std::chrono::system_clock::time_point when);

// A hexadecimal text as the window writes ids and addresses: "0x" and `digits` digits.
std::string Hex(uint32_t value, int digits);

// A text that may be unknown, as JSON: null when empty, never "".
Json NullIfEmpty(const std::string& text);

// A time in seconds as JSON, to the millisecond: 6.043, not the 6.042999999999999 that
// adding two measured spans can give.
Json Seconds(double seconds);

}  // namespace cli
