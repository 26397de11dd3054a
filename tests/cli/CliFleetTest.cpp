// ostrel-cli verify and the fleet view against ostrel-sim: a comparison that tells equal
// from different and never erases or writes, one record per projector from list and
// info --all, --jobs holding the number of projectors at work, stamped JSON events.
#include <chrono>
#include <regex>
#include <thread>

#include "tests/cli/CliFlashFixture.h"

namespace {

using clitest::CliFlash;
using clitest::json;
using clitest::kFast;
using clitest::Result;

// Adds to CliFlash a verify runner, a view of the simulator log from a saved offset, and a
// sample-image writer.
class CliFleet : public CliFlash {
  protected:
    // Puts the "verify" subcommand, the fast setting and a wait of 20 in front of the test's
    // options. Standard input defaults to /dev/null, so it is empty unless a test feeds a file in
    // to be read as "-".
    Result Verify(std::vector<std::string> options, const std::string& input = "/dev/null") const {
        options.insert(options.begin(), {"verify", "--fast", kFast, "--wait", "20"});
        return Run(options, OSTREL_CLI_PROGRAM, input);
    }

    // What the simulator printed from `from` on.
    std::string SimulatorLogSince(size_t from) const {
        const std::string log = apptest::Contents(Path("sim.out"));
        // The guard keeps an offset at or past the log's end from reaching substr, which throws
        // when the offset exceeds the size.
        return from < log.size() ? log.substr(from) : std::string();
    }

    // Writes a 0x8000-byte generated image. A different seed gives different bytes, and the tests
    // rely on that to get "different" results against the flashed sample.
    void WriteImage(const std::string& name, uint32_t seed) const {
        firmware::SampleImageSpec spec;
        spec.size = 0x8000;
        spec.seed = seed;
        WriteFile(name, firmware::MakeSampleImage(spec));
    }
};

TEST_F(CliFleet, VerifyTellsEqualFromDifferentAndNeverErasesOrWrites) {
    WriteImage("other.img", 2);
    WriteBmp("other.bmp", Picture(320, 200, false));
    auto simulator = Simulator();
    // The sample image and the picture are flashed first. The flash contents and the log length
    // are then recorded, so later checks see only what verify did.
    ASSERT_EQ(Flash({"--yes", Path("sample.img")}).code, 0);
    ASSERT_EQ(Flash({"--yes", Path("picture.bmp")}).code, 0);
    const std::vector<uint8_t> flashBefore = FlashOf("SIM-000001");
    const size_t logMark = apptest::Contents(Path("sim.out")).size();

    const struct {
        const char* file;
        int code;
        const char* result;
        const char* kind;
        bool piped;  // given as "-", the file on standard input
    } rows[] = {
        {"sample.img", 0, "equal", "firmware", false},
        {"other.img", 4, "different", "firmware", false},
        {"picture.bmp", 0, "equal", "logo", false},
        {"other.bmp", 4, "different", "logo", false},
        {"sample.img", 0, "equal", "firmware", true},
        {"other.bmp", 4, "different", "logo", true},
    };
    // Exit code 0 means equal and 4 means different. Piped rows pass "-" and send the file on
    // standard input, and "file" then reports "-" rather than a path.
    for (const auto& row : rows) {
        const Result verify = row.piped ? Verify({"--json", "-"}, Path(row.file))
                                        : Verify({"--json", Path(row.file)});
        EXPECT_EQ(verify.code, row.code) << row.file << verify.out << verify.err;
        const json result = Document(verify);
        EXPECT_EQ(result["file"], row.piped ? "-" : Path(row.file));
        EXPECT_EQ(result["result"], row.result) << row.file;
        EXPECT_EQ(result["kind"], row.kind) << row.file;
        // The projector's checksum matches the file's checksum exactly when the comparison is
        // equal.
        EXPECT_EQ(result["checksum"] == result["file_checksum"], row.code == 0) << result;
        EXPECT_EQ(result["device"], "sim-1");
        EXPECT_EQ(result["serial"], "SIM-000001") << "named by the bootloader";
        EXPECT_EQ(result["restarted"], true) << "found in its application, left in it";
        EXPECT_EQ(result["exit_code"], row.code);
        // Seconds are reported to at most three decimals.
        EXPECT_LE(Decimals(result["seconds"]), 3u) << "to the millisecond: " << result;
    }
    // Without --json, verify prints one line that starts with the result and the flash checksum in
    // hex.
    const Result text = Verify({Path("sample.img")});
    EXPECT_EQ(text.code, 0);
    EXPECT_EQ(text.out.rfind("equal: flash checksum 0x", 0), 0u) << text.out;

    // Since the mark, the simulator was given the image's size, 0x008000, as the range to
    // checksum. It saw no erase and no block write, and the flash bytes are unchanged.
    const std::string log = SimulatorLogSince(logMark);
    EXPECT_NE(log.find("SetSize 0x008000"), std::string::npos) << "the image's range\n" << log;
    EXPECT_EQ(log.find("EraseSector"), std::string::npos) << log;
    EXPECT_EQ(log.find("WriteFlashBlock"), std::string::npos) << log;
    EXPECT_EQ(FlashOf("SIM-000001"), flashBefore);
    // Verify switched the projector into its bootloader and back, so info must find it in its
    // application again.
    const Result info = Run({"info", "--json", "--wait", "20"});
    EXPECT_EQ(Document(info)["identity"]["mode"], "application");
}

TEST_F(CliFleet, AFileThatCannotBeComparedIsRefusedBeforeTheWaitForAProjector) {
    // No simulator is started here, and the short wait of 0.2 would end a run that waited for a
    // projector. Exit code 3 for a missing file and for a PNG shows that both flash and verify
    // judge the file before they look for a projector.
    for (const bool flash : {false, true}) {
        for (const char* file : {"missing.img", "picture.png"}) {
            const Result result =
                flash ? Run({"flash", "--yes", "--json", "--wait", "0.2", Path(file)})
                      : Run({"verify", "--json", "--wait", "0.2", Path(file)});
            EXPECT_EQ(result.code, 3) << file << result.err;
            // flash prints JSON lines, verify one document.
            EXPECT_EQ((flash ? Last(result, "error") : Document(result))["exit_code"], 3) << file;
        }
    }
}

TEST_F(CliFleet, VerifyLeavesAProjectorFoundInItsBootloaderThere) {
    // Starting in the bootloader with an erased flash, the sample compares as different, and
    // verify does not restart the projector out of the mode it was found in.
    auto simulator = Simulator({"--start-mode", "ostrel"});
    const Result blank = Verify({"--json", Path("sample.img")});
    EXPECT_EQ(blank.code, 4) << blank.err;
    EXPECT_EQ(Document(blank)["result"], "different") << "an erased flash";
    EXPECT_EQ(Document(blank)["restarted"], false);
    // Without a logo address (not asked in the bootloader) a logo cannot be placed.
    const Result logo = Verify({"--json", Path("picture.bmp")});
    // A logo needs the logo address, which is not asked for in the bootloader. The run ends with
    // code 4 and an error that names the logo.
    EXPECT_EQ(logo.code, 4);
    EXPECT_NE(Document(logo)["error"].get<std::string>().find("logo"), std::string::npos);
    const Result info = Run({"info", "--json", "--wait", "20"});
    EXPECT_EQ(Document(info)["identity"]["mode"], "ostrel");
}

// Ctrl+C while the projector switches into its bootloader: the comparison ends and the
// projector is back in its application, as it was found.
TEST_F(CliFleet, AnInterruptedVerifyLeavesTheProjectorAsItWasFound) {
    // Zero latency keeps the simulator fast; the CLI runs as a background child, and its output
    // goes to verify.out.
    auto simulator = StartSimulator({"--latency-us", "0"});
    apptest::Child verify(
        {OSTREL_CLI_PROGRAM, "verify", "--json", "--wait", "20", Path("sample.img")},
        Path("verify.out"));
    // Interrupted once the projector was asked to switch.
    for (int i = 0; i < 2000 &&
                    apptest::Contents(Path("sim.out")).find("EnterBootloader") == std::string::npos;
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    verify.Signal(SIGINT);
    // The interrupted run exits 4, reports "different" and mentions the interruption, and info
    // then finds the projector back in its application.
    EXPECT_EQ(verify.Wait(), 4) << apptest::Contents(Path("verify.out"));
    const std::string out = apptest::Contents(Path("verify.out"));
    EXPECT_NE(out.find("\"result\": \"different\""), std::string::npos) << out;
    EXPECT_NE(out.find("interrupted"), std::string::npos) << out;
    const Result info = Run({"info", "--json", "--wait", "20"});
    EXPECT_EQ(Document(info)["identity"]["mode"], "application");
}

TEST_F(CliFleet, ListAndInfoAllGiveOneRecordPerProjector) {
    // Three simulated projectors report release 2007/03/01C until sim-2 alone is flashed with the
    // sample, which then reports 2008/01/15B.
    auto simulator = Simulator({"--count", "3", "--release", "2007-03-01C"});
    ASSERT_EQ(Flash({"--yes", "--device", "sim-2", Path("sample.img")}).code, 0);

    // info --all with two jobs and a plain list must both give one record per port, in the order
    // sim-1, sim-2, sim-3.
    const Result info = Run({"info", "--all", "--jobs", "2", "--json", "--wait", "20"});
    ASSERT_EQ(info.code, 0) << info.out << info.err;
    const json infoAll = Document(info)["projectors"];
    const Result list = Run({"list", "--json", "--wait", "20"});
    ASSERT_EQ(list.code, 0) << list.err;
    const json listed = Document(list)["projectors"];
    ASSERT_EQ(infoAll.size(), 3u) << info.out;
    ASSERT_EQ(listed.size(), 3u) << list.out;
    for (size_t i = 0; i < 3; ++i) {
        const std::string port = "sim-" + std::to_string(i + 1);
        for (const json& record : {infoAll[i], listed[i]}) {
            EXPECT_EQ(record["port"], port);
            EXPECT_TRUE(record["serial"].is_null()) << "no serial in the application: " << record;
            EXPECT_EQ(record["mode"], "application");
            // The model is the product id in hex digits, and no serial is known in application
            // mode.
            EXPECT_EQ(record["model"], "5010");
        }
        EXPECT_EQ(infoAll[i]["release"], i == 1 ? "2008/01/15B" : "2007/03/01C") << port;
        EXPECT_EQ(infoAll[i]["logo_address"], 0xFE380000u);
        // A listing leaves release and logo_address null, while info fills them in.
        EXPECT_TRUE(listed[i]["release"].is_null()) << "a listing asks the projector nothing";
        EXPECT_TRUE(listed[i]["logo_address"].is_null());
    }

    // The text tables share one header. info prints the logo address in upper-case hex, and list
    // prints "-" for every field it did not ask for.
    const Result table = Run({"info", "--all", "--wait", "20"});
    EXPECT_EQ(table.code, 0);
    const std::regex header("^port +serial +mode +release +model +logo\n");
    EXPECT_TRUE(std::regex_search(table.out, header)) << table.out;
    EXPECT_TRUE(std::regex_search(
        table.out, std::regex("\nsim-2 +- +application +2008/01/15B +5010 +0xFE380000\n")))
        << table.out;
    const Result listTable = Run({"list", "--wait", "20"});
    EXPECT_TRUE(std::regex_search(listTable.out, header)) << listTable.out;
    EXPECT_TRUE(
        std::regex_search(listTable.out, std::regex("\nsim-3 +- +application +- +5010 +-\n")))
        << listTable.out;
}

// With --jobs 1 the projectors take their turns: none hears a command while another's
// job runs. Each JSON event carries the time it was made.
TEST_F(CliFleet, JobsBoundsHowManyAtOnceAndEventsAreStamped) {
    auto simulator = Simulator({"--count", "3"});
    const size_t logMark = apptest::Contents(Path("sim.out")).size();
    const Result all = Flash({"--all", "--jobs", "1", "--json", "--yes", Path("sample.img")});
    ASSERT_EQ(all.code, 0) << all.out << all.err;
    // Each JSON event carries a UTC time in ISO 8601 form, with milliseconds and a trailing Z.
    const std::regex stamp(
        "^20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\.[0-9]{3}Z$");
    for (const json& line : Lines(all)) {
        EXPECT_TRUE(std::regex_match(line.value("time", ""), stamp)) << line;
    }
    // The order in which the projectors heard commands (lines "#2 ReadStatus").
    std::istringstream log(SimulatorLogSince(logMark));
    const std::regex command("^(#[0-9]+) [A-Z]");
    std::vector<std::string> order;
    for (std::string line; std::getline(log, line);) {
        std::smatch who;
        // A projector's tag is added only when it differs from the last one kept. Runs taken in
        // turn therefore give exactly three entries, and any interleaving of commands would give
        // more.
        if (std::regex_search(line, who, command) && (order.empty() || order.back() != who[1])) {
            order.push_back(who[1]);
        }
    }
    EXPECT_EQ(order.size(), 3u) << "each projector's commands in one run:\n"
                                << SimulatorLogSince(logMark);

    // --jobs without --all is a usage error (code 1) that names --all for info, verify and flash,
    // and a negative job count is refused the same way.
    const std::vector<std::vector<std::string>> withoutAll{
        {"info", "--jobs", "2"},
        {"verify", "--jobs", "2", Path("sample.img")},
        {"flash", "--yes", "--jobs", "2", Path("sample.img")}};
    for (const auto& arguments : withoutAll) {
        const Result alone = Run(arguments);
        EXPECT_EQ(alone.code, 1) << arguments[0] << " --jobs without --all: " << alone.err;
        EXPECT_NE(alone.err.find("--all"), std::string::npos) << alone.err;
    }
    EXPECT_EQ(Run({"info", "--all", "--jobs", "-1"}).code, 1);

    // Verify too: one at a time, all equal.
    const Result verify = Verify({"--all", "--jobs", "1", "--json", Path("sample.img")});
    EXPECT_EQ(verify.code, 0) << verify.out << verify.err;
    const json projectors = Document(verify)["projectors"];
    ASSERT_EQ(projectors.size(), 3u);
    for (const json& projector : projectors) {
        EXPECT_EQ(projector["result"], "equal") << projector;
    }
    // The file on standard input reaches each projector's process, a copy each.
    WriteImage("other.img", 2);
    // Every projector's comparison reads the piped file, reports "-" as its file and finds it
    // different, so the whole run exits 4.
    const Result piped = Verify({"--all", "--json", "-"}, Path("other.img"));
    EXPECT_EQ(piped.code, 4) << piped.out << piped.err;
    const json pipedDocument = Document(piped);
    for (const json& projector : pipedDocument["projectors"]) {
        EXPECT_EQ(projector["result"], "different") << projector;
        EXPECT_EQ(projector["file"], "-") << projector;
    }
}

}  // namespace
