// The process log's appender: whatever the log already holds, a job's section goes on at its
// end without changing a byte before it, reads back as written, and its status, rewritten
// in place, reads back as the last one given without the file growing.
//
// Input: three length bytes, then the section name, the file's name and the two status
// texts of those lengths (the second takes what the third byte leaves), then the text the
// log held before.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "fuzz/ScratchFolder.h"
#include "fuzz/TakeBytes.h"
#include "log/LogFile.h"
#include "platform/vcl/core/IniFile.h"

namespace {

using fuzzing::Take;

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The value a status reads back as: its field's first line, trimmed as INI values are.
std::string StatusAsRead(const std::string& status) {
    const std::string field = processlog::StatusField(status);
    return vcl::IniDocument::Parse("[s]\nv=" + field.substr(0, field.find('\n')))
        .Value("s", "v")
        .value_or("");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    std::string_view input(reinterpret_cast<const char*>(data) + 3, size - 3);
    const std::string section = Take(input, data[0] % 32);
    const std::string file = Take(input, data[1] % 64);
    const std::string first = Take(input, data[2] % 160);
    const std::string second = Take(input, data[2] / 2);
    const std::string before(input);

    static const std::string path = fuzzing::ScratchFolder("ostrel-fuzz-log") + "/fuzz.LOG";
    ::unlink(path.c_str());
    std::ofstream(path, std::ios::binary) << before;
    {
        processlog::LogFile log(path);
        (void)log.RecentSections();
        log.AppendSection(section, {{"File", file}}, "Process status");
        log.WriteStatus(first);
        const size_t appended = FileText(path).size();
        log.WriteStatus(second);
        if (FileText(path).size() != appended) {
            std::abort();  // a status never grows the log
        }
    }
    const std::string after = FileText(path);
    if (after.compare(0, before.size(), before) != 0) {
        std::abort();  // what the log held stays as it was
    }
    if (section.find(']') == std::string::npos) {
        const vcl::IniDocument added = vcl::IniDocument::Parse(after.substr(before.size()));
        std::string name = section;
        std::replace(name.begin(), name.end(), '\n', ' ');
        std::replace(name.begin(), name.end(), '\r', ' ');
        if (added.Value(name, "Process status") != StatusAsRead(second)) {
            std::abort();
        }
    }
    return 0;
}
