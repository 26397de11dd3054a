#include "cli/Output.h"

namespace cli {

void Output::Document(const cli::Json& document) const {
    // Bytes that are not UTF-8 (descriptor strings are Latin-1) are replaced, never
    // allowed to abort the dump halfway through a document.
    const std::string text = document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    std::fprintf(data_, "%s\n", text.c_str());
    std::fflush(data_);
}

void Output::Event(const cli::Json& event) const {
    if (std::ferror(data_) != 0) {
        return;  // its reader has gone (a closed pipe): the rest is not printed
    }
    const std::string text = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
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
    std::fprintf(notes_, "ostrel-cli: %s\n", text.c_str());
}

void Output::Fail(const Failure& failure) const {
    Note(failure.what());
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

}  // namespace cli
