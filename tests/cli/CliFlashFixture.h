#pragma once
// ostrel-cli against ostrel-sim keeping its flash in the test folder: the flash compared
// with files, the JSON lines of a run.
#include <sstream>

#include "tests/cli/CliFixture.h"

namespace clitest {

inline const std::string kFast = "100";
constexpr uint32_t kLogoOffset = 0xFE380000 - 0xFE200000;  // the simulator's logo address

class CliFlash : public CliProcess {
  protected:
    void SetUp() override {
        CliProcess::SetUp();
        std::filesystem::create_directories(Path("flash"));
    }

    // The simulator keeping its flash in the test folder, answering at once.
    std::unique_ptr<apptest::Child> Simulator(std::vector<std::string> options = {}) const {
        options.insert(options.begin(), {"--latency-us", "0", "--flash-dir", Path("flash")});
        return StartSimulator(options);
    }

    Result Flash(std::vector<std::string> options) const {
        options.insert(options.begin(), {"flash", "--fast", kFast, "--wait", "20"});
        return Run(options);
    }

    std::vector<uint8_t> FlashOf(const std::string& serial) const {
        return vcl::ReadWholeFile(Path("flash/" + serial + ".flash"));
    }

    static bool Holds(const std::vector<uint8_t>& flash, size_t offset,
                      const std::vector<uint8_t>& bytes) {
        return flash.size() >= offset + bytes.size() &&
               std::equal(bytes.begin(), bytes.end(), flash.begin() + offset);
    }

    // The JSON lines of a run, each parsed.
    static std::vector<json> Lines(const Result& result) {
        std::vector<json> lines;
        std::istringstream text(result.out);
        for (std::string line; std::getline(text, line);) {
            lines.push_back(json::parse(line, nullptr, false));
            EXPECT_FALSE(lines.back().is_discarded()) << "not a JSON line: " << line;
        }
        return lines;
    }
    static json Last(const Result& result, const std::string& event) {
        json found;
        for (const json& line : Lines(result)) {
            if (line.value("event", "") == event) {
                found = line;
            }
        }
        return found;
    }

    std::vector<uint8_t> Image() const { return vcl::ReadWholeFile(Path("sample.img")); }
};

}  // namespace clitest
