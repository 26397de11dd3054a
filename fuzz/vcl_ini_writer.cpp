// The INI writer: any section, key and value written into any INI text reads back as
// written (trimmed, on one line) without changing any other section, and the file that
// TIniFile writes holds exactly the document's text.
//
// Input: three length bytes, then the section, key and value of those lengths, then the
// text the file held before.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "fuzz/ScratchFolder.h"
#include "fuzz/TakeBytes.h"
#include "platform/vcl/core/IniFile.h"

namespace {

using fuzzing::Take;

// A line break inside a name or value is written as a blank.
std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

std::string Trimmed(std::string text) {
    text = OneLine(std::move(text));
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.back())) {
        text.pop_back();
    }
    const auto first = std::find_if_not(text.begin(), text.end(), blank);
    return std::string(first, text.end());
}

// Whether `section` and `key` can be read back at all: a ']' ends a section name, an
// '=' ends a key, and a key that reads as a comment or a section header is none.
bool Readable(const std::string& section, const std::string& key) {
    const std::string name = Trimmed(key);
    return section.find(']') == std::string::npos && key.find('=') == std::string::npos &&
           (name.empty() || (name[0] != ';' && name[0] != '#' && name[0] != '['));
}

bool SameName(const std::string& a, const std::string& b) {
    const std::string left = Trimmed(a);
    const std::string right = Trimmed(b);
    return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

const std::string& ScratchFile() {
    static const std::string path = fuzzing::ScratchFolder("ostrel-fuzz-ini") + "/fuzz.LOG";
    return path;
}

void CheckFileWrite(const std::string& before, const std::string& section, const std::string& key,
                    const std::string& value, const vcl::IniDocument& expected) {
    std::ofstream(ScratchFile(), std::ios::binary | std::ios::trunc) << before;
    vcl::TIniFile file(ScratchFile());
    file.WriteString(section, key, value);
    std::ifstream in(ScratchFile(), std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    if (written != expected.Serialize()) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    std::string_view input(reinterpret_cast<const char*>(data) + 3, size - 3);
    const std::string section = Take(input, data[0] % 32);
    const std::string key = Take(input, data[1] % 32);
    const std::string value = Take(input, data[2] % 64);
    const std::string before(input);

    const vcl::IniDocument original = vcl::IniDocument::Parse(before);
    vcl::IniDocument doc = original;
    doc.Set(section, key, value);
    // Read back under the names as they were written.
    const std::string writtenSection = OneLine(section);
    const std::string writtenKey = OneLine(key);
    if (Readable(section, key) && doc.Value(writtenSection, writtenKey) != Trimmed(value)) {
        std::abort();
    }
    for (const std::string& other : original.Sections()) {
        if (!SameName(other, writtenSection) && doc.Keys(other) != original.Keys(other)) {
            std::abort();
        }
    }
    const vcl::IniDocument again = vcl::IniDocument::Parse(doc.Serialize());
    if (Readable(section, key) && again.Value(writtenSection, writtenKey) != Trimmed(value)) {
        std::abort();
    }
    CheckFileWrite(before, section, key, value, doc);
    return 0;
}
