#pragma once
// ostrel-cli against ostrel-sim keeping its flash in the test folder: the flash compared
// with files, the JSON lines of a run.
#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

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

    // A projector back from its reset within a minute of the clock (0.6 s) is back.
    Result Flash(std::vector<std::string> options, const std::string& input = "/dev/null") const {
        options.insert(options.begin(),
                       {"flash", "--fast", kFast, "--wait", "20", "--boot-wait", "60"});
        return Run(options, OSTREL_CLI_PROGRAM, input);
    }

    // The simulator saves its flash on a thread of its own once the checksum is asked
    // for, so the file may appear a little after the job's end: it is waited for.
    std::vector<uint8_t> FlashOf(const std::string& serial) const {
        const std::string path = Path("flash/" + serial + ".flash");
        for (int i = 0; i < 2000 && !std::filesystem::exists(path); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return vcl::ReadWholeFile(path);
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

    // A result line holds only the documented values, and null for what is not known: the
    // projector's checksum before its comparison, the host's sum before any byte was sent.
    static void ExpectDocumentedResult(const json& result, const std::string& name) {
        static const std::set<std::string> kResults{"verified",      "verified_not_booted",
                                                    "other_release", "checksum_invalid",
                                                    "failed",        "left",
                                                    "refused"};
        ASSERT_TRUE(result.is_object()) << name;
        EXPECT_EQ(kResults.count(result.value("result", "")), 1u) << name << ": " << result;
        const bool compared =
            result["result"] == "checksum_invalid" || result["flash"] == "verified";
        EXPECT_EQ(result["checksum"].is_string(), compared) << name << ": " << result;
        EXPECT_EQ(result["image_checksum"].is_null(), result["flash"] == "untouched")
            << name << ": " << result;
        if (result["flash"] == "partly_written") {
            EXPECT_NE(result["image_checksum"], "0x00000000")
                << name << ": the bytes acknowledged are in the flash: " << result;
        }
        EXPECT_EQ(result["seconds"].is_number(), result["result"] != "refused")
            << name << ": " << result;
        if (result["seconds"].is_number()) {
            EXPECT_GT(result["seconds"].get<double>(), 0) << name << ": the job's real time";
            EXPECT_LE(Decimals(result["seconds"]), 3u) << name << ": " << result["seconds"];
        }
        EXPECT_TRUE(result["serial"].is_null() || result["serial"] != "") << name;
        EXPECT_TRUE(result["device"].is_null() || result["device"] != "") << name;
    }
};

}  // namespace clitest
