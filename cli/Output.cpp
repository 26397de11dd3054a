#include "cli/Output.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace cli {

void Output::Document(const cli::Json& document) const {
    // Bytes that are not UTF-8 (descriptor strings are Latin-1) are replaced, never
    // allowed to abort the dump halfway through a document.
    const std::string text = document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    std::fprintf(data_, "%s\n", text.c_str());
    std::fflush(data_);
}

std::string TimeStamp(std::chrono::system_clock::time_point when) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
    const std::time_t seconds = static_cast<std::time_t>(ms.count() / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[96];  // room for any int the fields could hold
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(ms.count() % 1000));
    return text;
}

void Output::Event(const cli::Json& event) const {
    if (std::ferror(data_) != 0) {
        return;  // its reader has gone (a closed pipe): the rest is not printed
    }
    // A line passed on from another process keeps the time it was made.
    cli::Json stamped = event;
    if (!stamped.contains("time")) {
        stamped["time"] = TimeStamp(std::chrono::system_clock::now());
    }
    const std::string text = stamped.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::fprintf(data_, "%s\n", text.c_str());
    std::fflush(data_);
}

void Output::Line(const std::string& text) const {
    if (std::ferror(data_) != 0) {
        return;
    }
    std::fprintf(data_, "%s\n", text.c_str());
}

void Output::Note(const std::string& text) const {
    if (verbosity_ != Verbosity::Quiet) {
        Warn(text);
    }
}

void Output::Detail(const std::string& text) const {
    if (verbosity_ == Verbosity::Verbose) {
        Warn(text);
    }
}

void Output::Warn(const std::string& text) const {
    std::fprintf(notes_, "ostrel-cli: %s\n", text.c_str());
}

void Output::Fail(const Failure& failure) const {
    Warn(failure.what());
    if (json_ && lines_) {
        Event({{"event", "error"},
               {"error", failure.what()},
               {"exit_code", static_cast<int>(failure.Code())}});
    } else if (json_) {
        Document({{"error", failure.what()}, {"exit_code", static_cast<int>(failure.Code())}});
    }
}

std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

Json NullIfEmpty(const std::string& text) {
    return text.empty() ? Json(nullptr) : Json(text);
}

Json Seconds(double seconds) {
    return Json(std::round(seconds * 1000.0) / 1000.0);
}

}  // namespace cli
