// ostrel-cli flash as a separate process against ostrel-sim: the flash the simulator keeps
// compared with the file, every exit code, the confirmations, faults and a simulator that
// goes away mid-write, the progress display, and --all with several projectors at once.
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <thread>

#include "domain/logo/LogoImport.h"
#include "domain/logo/Mysplash.h"
#include "tests/cli/CliFlashFixture.h"

namespace {

using clitest::CliFlash;
using clitest::json;
using clitest::kFast;
using clitest::kLogoOffset;
using clitest::Result;

TEST_F(CliFlash, AnImageAndAPictureEndVerifiedWithTheFileInTheFlash) {
    auto simulator = Simulator();
    const Result image = Flash({"--json", "--yes", Path("sample.img")});
    ASSERT_EQ(image.code, 0) << image.out << image.err;
    const json result = Last(image, "result");
    ExpectDocumentedResult(result, "image");
    EXPECT_EQ(result["result"], "verified");
    EXPECT_EQ(result["flash"], "verified");
    EXPECT_EQ(result["checksum"], result["image_checksum"]);
    EXPECT_EQ(result["device"], "sim-1");
    EXPECT_EQ(result["serial"], "SIM-000001") << "the serial the bootloader named";
    EXPECT_TRUE(Holds(FlashOf("SIM-000001"), 0, Image()));

    const Result picture = Flash({"--yes", Path("picture.bmp")});
    ASSERT_EQ(picture.code, 0) << picture.out << picture.err;
    EXPECT_NE(picture.out.find(" Verified!"), std::string::npos) << picture.out;
    const vcl::TBitmap scaled =
        logo::ImportBmp(vcl::ReadWholeFile(Path("picture.bmp")), 1024, 768).scaled;
    EXPECT_TRUE(Holds(FlashOf("SIM-000001"), kLogoOffset, logo::EncodeSplb(scaled, 1024, 768)));
    const std::vector<uint8_t> bytes = Image();
    EXPECT_TRUE(Holds(FlashOf("SIM-000001"), 0, {bytes.begin(), bytes.begin() + 0x1000}))
        << "the logo's erase reached the firmware";
}

// The keys of the last section of the process log (beside the program) whose file is
// `file`, blanks at the ends of lines and the status's room dropped.
std::map<std::string, std::string> LastRecordOf(const std::string& file) {
    std::ifstream log(std::filesystem::path(OSTREL_CLI_PROGRAM).parent_path() / "ostrel.LOG");
    std::map<std::string, std::string> record;
    std::map<std::string, std::string> reading;
    for (std::string line; std::getline(log, line);) {
        line.erase(line.find_last_not_of(" \r") + 1);
        if (line.rfind('[', 0) == 0) {
            reading.clear();
        } else if (const size_t equals = line.find('='); equals != std::string::npos) {
            reading[line.substr(0, equals)] = line.substr(equals + 1);
            if (line.rfind("Process status=", 0) == 0 && reading["File"] == file) {
                record = reading;
            }
        }
    }
    return record;
}

// The record of a job names the file by its full path, links and ".." resolved, and the
// projector by its port and the serial its bootloader named; the earlier keys stay.
TEST_F(CliFlash, TheProcessLogNamesTheProjectorAndTheFilesFullPath) {
    auto simulator = Simulator();
    std::filesystem::create_symlink(Path("sample.img"), Path("link.img"));
    const Result image = Flash({"--yes", Path("flash") + "/../link.img"});
    ASSERT_EQ(image.code, 0) << image.out << image.err;
    const std::string full = std::filesystem::canonical(Path("sample.img")).string();
    std::map<std::string, std::string> record = LastRecordOf(full);
    ASSERT_FALSE(record.empty()) << "no record of " << full;
    EXPECT_EQ(record["DevicePort    "], "sim-1");
    EXPECT_EQ(record["DeviceSerial  "], "SIM-000001");
    EXPECT_EQ(record["FileRelease   "], "2008/01/15B");
    EXPECT_EQ(record["DeviceRelease "].rfind("Release:", 0), 0u) << record["DeviceRelease "];
    EXPECT_NE(record["Process status"].find("Verified!"), std::string::npos);
}

// A simulator killed the moment a job has seen its flash verified still keeps that flash:
// the checksum's answer waits for the flash file.
TEST_F(CliFlash, AVerifiedFlashIsKeptBySimulatorKilledRightAfter) {
    auto simulator = Simulator();
    const Result image = Flash({"--yes", "--no-reset", Path("sample.img")});
    ASSERT_EQ(image.code, 0) << image.out << image.err;
    simulator->Signal(SIGKILL);
    simulator->Wait();
    EXPECT_TRUE(Holds(FlashOf("SIM-000001"), 0, Image()));
}

TEST_F(CliFlash, ExitCodes) {
    WriteFile("random.img", std::vector<uint8_t>(0x5000, 0x5A));
    // No projector at all first, then one.
    EXPECT_EQ(Run({"flash", "--yes", "--wait", "0.3", Path("sample.img")}).code, 2);
    auto simulator = Simulator({"--count", "2"});
    const struct {
        std::vector<std::string> arguments;
        int code;
    } rows[] = {
        {{"--device", "sim-1", Path("sample.img")}, 1},  // no terminal and no --yes
        {{"--yes", Path("sample.img")}, 1},              // two projectors, none chosen
        {{"--yes", "--device", "sim-1", Path("random.img")}, 3},
        {{"--yes", "--device", "sim-1", Path("no-such.img")}, 3},
        {{"--yes", "--device", "sim-1", Path("noise.bmp")}, 3},  // logo over the limit
        {{"--yes", "--device", "sim-9", "--wait", "0.5", Path("sample.img")}, 2},
        {{"--yes", "--device", "sim-1", "--device", "sim-2", Path("sample.img")}, 1},
    };
    for (const auto& row : rows) {
        std::vector<std::string> arguments{"flash", "--json", "--fast", kFast};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        const Result result = Run(arguments);
        EXPECT_EQ(result.code, row.code) << arguments.back() << result.out << result.err;
        EXPECT_EQ(Last(result, "error")["exit_code"], row.code) << result.out;
    }
    EXPECT_FALSE(std::filesystem::exists(Path("flash/SIM-000001.flash")) &&
                 Holds(FlashOf("SIM-000001"), 0, std::vector<uint8_t>(0x5000, 0x5A)));
}

TEST_F(CliFlash, AnOlderReleaseNeedsAllowOlderUnderYes) {
    auto simulator = Simulator({"--release", "2009-06-01"});  // the sample is 2008/01/15B
    const Result refused = Flash({"--json", "--yes", Path("sample.img")});
    EXPECT_EQ(refused.code, 1) << refused.out;
    EXPECT_EQ(Last(refused, "question")["question"], "older_release");
    EXPECT_EQ(Last(refused, "question")["answer"], false);
    EXPECT_TRUE(Last(refused, "state").is_null()) << "a refused job sent something";

    const Result allowed = Flash({"--json", "--yes", "--allow-older", Path("sample.img")});
    EXPECT_EQ(allowed.code, 0) << allowed.out;
    EXPECT_TRUE(Holds(FlashOf("SIM-000001"), 0, Image()));
}

// Every fault of the simulator reaches the user as its message; a run that ends with
// exit code 0 has the file in the flash.
TEST_F(CliFlash, FaultsAreReportedNeverVerifiedWithAWrongFlash) {
    const char* faults[] = {
        "unplug:block=20",      "unplug:percent=50,back=300",
        "lose-answers:every=7", "bad-checksum",
        "erase-fails:sector=3", "erase-fails:sector=3,how=no-answer,times=1",
        "never-ready",          "slow-flash:ms=20",
    };
    for (const char* fault : faults) {
        std::filesystem::remove_all(Path("flash"));
        std::filesystem::create_directories(Path("flash"));
        auto simulator = Simulator({"--fault", fault});
        const Result run = Flash({"--json", "--yes", Path("sample.img")});
        const json result = Last(run, "result");
        ExpectDocumentedResult(result, fault);
        if (run.code == 0) {
            EXPECT_EQ(result["result"], "verified") << fault;
            EXPECT_TRUE(Holds(FlashOf("SIM-000001"), 0, Image())) << fault << " verified, wrong";
            continue;
        }
        EXPECT_EQ(run.code, 4) << fault << run.out << run.err;
        EXPECT_NE(result["result"], "verified") << fault;
        EXPECT_NE(result["flash"], "verified") << fault;
        EXPECT_EQ(run.out.find(" Verified!"), std::string::npos) << fault;
        EXPECT_TRUE(!Last(run, "message").is_null() || result["status"] != "") << fault;
    }
}

// After the reset a firmware job is verified only when the projector comes back running the
// image's release; the checksums alone prove the flash, not what the projector runs.
TEST_F(CliFlash, TheBootCheckVerifiesOnlyAProjectorRunningTheImagesRelease) {
    const struct {
        const char* fault;
        std::vector<std::string> options;
        int code;
        const char* result;
        json release;
    } rows[] = {
        {nullptr, {}, 0, "verified", "2008/01/15B"},
        {"other-release", {}, 4, "other_release", "2008/01/15C"},
        {"no-comeback", {"--boot-wait", "3"}, 7, "verified_not_booted", nullptr},
        {"no-comeback", {"--no-boot-check"}, 0, "verified", nullptr},
        {"other-release", {"--no-reset"}, 0, "verified", nullptr},
    };
    for (const auto& row : rows) {
        const std::string name = row.fault != nullptr ? row.fault : "none";
        std::vector<std::string> options;
        if (row.fault != nullptr) {
            options = {"--fault", row.fault};
        }
        auto simulator = Simulator(options);
        std::vector<std::string> arguments{"flash", "--json", "--yes", "--fast",
                                           kFast,   "--wait", "20"};
        arguments.insert(arguments.end(), row.options.begin(), row.options.end());
        if (row.options.empty()) {
            arguments.insert(arguments.end(), {"--boot-wait", "60"});
        }
        arguments.push_back(Path("sample.img"));
        const Result run = Run(arguments);
        const json result = Last(run, "result");
        EXPECT_EQ(run.code, row.code) << name << run.out << run.err;
        EXPECT_EQ(result["result"], row.result) << name << run.out;
        EXPECT_EQ(result["release"], row.release) << name << run.out;
        EXPECT_EQ(result["exit_code"], row.code) << name;
        // The checksums matched in every row: the flash holds the image.
        EXPECT_EQ(result["flash"], "verified") << name;
        EXPECT_TRUE(Holds(FlashOf("SIM-000001"), 0, Image())) << name;
        if (row.code != 0) {
            EXPECT_NE(result["status"].get<std::string>().find("release 2008/01/15B"),
                      std::string::npos)
                << name << ": the status names the image's release " << result["status"];
        }
    }
}

// The same finding on a terminal's words: another release is said to be not verified.
TEST_F(CliFlash, AnotherReleaseIsSaidPlainly) {
    auto simulator = Simulator({"--fault", "other-release"});
    const Result run = Flash({"--yes", Path("sample.img")});
    EXPECT_EQ(run.code, 4) << run.out << run.err;
    EXPECT_NE(run.out.find("boot check: the projector came back running release 2008/01/15C, "
                           "not the image's release 2008/01/15B"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("\nverified:"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("other_release: checksum"), std::string::npos) << run.out;
}

// What a run printed so far, each JSON line parsed (the notes on standard error skipped).
std::vector<json> EventsSoFar(const std::string& output) {
    std::vector<json> events;
    std::istringstream lines(apptest::Contents(output));
    for (std::string line; std::getline(lines, line);) {
        json event = json::parse(line, nullptr, false);
        if (!event.is_discarded()) {
            events.push_back(std::move(event));
        }
    }
    return events;
}

TEST_F(CliFlash, ProgramsKilledMidWriteLeaveAProjectorTheNextRunVerifies) {
    // Each transfer takes 5 ms (real time): a kill in the middle of the write often lands
    // after a block's write and before its read, which leaves that block's answer in the
    // projector's IN pipe. Three programs are killed one after the other.
    auto simulator = Simulator({"--latency-us", "500000"});
    for (int kill = 0; kill < 3; ++kill) {
        SCOPED_TRACE(kill);
        const std::string output = Path("killed" + std::to_string(kill) + ".out");
        apptest::Child killed({OSTREL_CLI_PROGRAM, "flash", "--fast", kFast, "--wait", "20",
                               "--json", "--yes", Path("sample.img")},
                              output);
        ASSERT_TRUE(killed.Spawned());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (bool writing = false; !writing;) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << apptest::Contents(output);
            for (const json& event : EventsSoFar(output)) {
                ASSERT_NE(event.value("event", ""), "result") << "ended before the kill: " << event;
                writing = writing || (event.value("event", "") == "progress" &&
                                      event.value("done", 0) >= 2000 + 1000 * kill);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        killed.Signal(SIGKILL);
        EXPECT_EQ(killed.Wait(), -1) << "killed in the middle of the write";
    }
    const Result next = Flash({"--json", "--yes", Path("sample.img")});
    ASSERT_EQ(next.code, 0) << next.out << next.err;
    const json result = Last(next, "result");
    EXPECT_EQ(result["result"], "verified");
    EXPECT_EQ(result["flash"], "verified");
    EXPECT_TRUE(Holds(FlashOf("SIM-000001"), 0, Image()));
}

TEST_F(CliFlash, TheSimulatorGoneMidWriteIsNeverAVerifiedWrongFlash) {
    WriteFile("big.img", [] {
        firmware::SampleImageSpec spec;
        spec.size = 0x40000;
        return firmware::MakeSampleImage(spec);
    }());
    auto simulator = Simulator({"--fault", "slow-flash:ms=2,command=WriteFlashBlock"});
    apptest::Child flash({OSTREL_CLI_PROGRAM, "flash", "--json", "--yes", "--fast", kFast, "--wait",
                          "20", Path("big.img")},
                         Path("flash.out"));
    // Stopped in the middle of the write, then started again on the same flash.
    for (int i = 0;
         i < 6000 && apptest::Contents(Path("flash.out")).find("\"progress\"") == std::string::npos;
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    simulator->Signal(SIGTERM);
    simulator->Wait();
    simulator = Simulator();
    const int code = flash.Wait();
    const std::string out = apptest::Contents(Path("flash.out"));
    EXPECT_TRUE(code == 4 || code == 0) << out;
    if (code == 0) {
        EXPECT_TRUE(Holds(FlashOf("SIM-000001"), 0, vcl::ReadWholeFile(Path("big.img"))));
    } else {
        EXPECT_EQ(out.find(" Verified!"), std::string::npos) << out;
    }
}

// The projector reports the release of the firmware in its flash: a new file is erased
// flash, which answers the configured release; the image flashed in one run is what the
// next run reports.
TEST_F(CliFlash, AFlashKeptAcrossSimulatorRunsHoldsTheImageAndReportsItsRelease) {
    firmware::SampleImageSpec spec;
    spec.size = 0x8000;
    const uint8_t release[4] = {10, 4, 5, 2};
    std::copy(std::begin(release), std::end(release), spec.release);
    WriteFile("newer.img", firmware::MakeSampleImage(spec));
    auto releaseOf = [this] {
        const Result info = Run({"info", "--json", "--wait", "20"});
        EXPECT_EQ(info.code, 0) << info.err;
        return Document(info)["information"]["release_line"];
    };
    {
        auto simulator = Simulator();
        EXPECT_EQ(releaseOf(), "Release:2007/03/01C") << "erased flash: the configured release";
        const Result flash = Flash({"--yes", Path("newer.img")});
        ASSERT_EQ(flash.code, 0) << flash.out << flash.err;
        simulator->Signal(SIGTERM);
        simulator->Wait();
    }
    auto simulator = Simulator();
    EXPECT_EQ(releaseOf(), "Release:2010/04/05C");
    EXPECT_NE(apptest::Contents(Path("sim.out")).find("release 2010-04-05C"), std::string::npos)
        << "the simulator's start-up line names the release it answers";
    EXPECT_TRUE(Holds(FlashOf("SIM-000001"), 0, vcl::ReadWholeFile(Path("newer.img"))));
}

// A bar redrawn in place on a terminal; plain lines on a pipe.
TEST_F(CliFlash, ProgressIsABarOnATerminalAndLinesOnAPipe) {
    auto simulator = Simulator();
    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execl(OSTREL_CLI_PROGRAM, OSTREL_CLI_PROGRAM, "flash", "--yes", "--fast", kFast.c_str(),
                "--wait", "20", Path("sample.img").c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string shown;
    char buffer[4096];
    for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) > 0;) {
        shown.append(buffer, static_cast<size_t>(got));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(terminal);
    EXPECT_EQ(WEXITSTATUS(status), 0) << shown;
    EXPECT_NE(shown.find("\r[##"), std::string::npos) << shown;
    EXPECT_NE(shown.find("100%  32768/32768 bytes"), std::string::npos) << shown;
    EXPECT_NE(shown.find("left"), std::string::npos) << shown;

    const Result piped = Flash({"--yes", Path("sample.img")});
    EXPECT_EQ(piped.code, 0);
    EXPECT_EQ(piped.out.find('\r'), std::string::npos) << piped.out;
    EXPECT_NE(piped.out.find("written 100%: 32768 of 32768 bytes"), std::string::npos) << piped.out;
    // A status that extends the one before adds only its new part, on both.
    for (const std::string& printed : {shown, piped.out}) {
        const size_t completed = printed.find("Update Completed!");
        ASSERT_NE(completed, std::string::npos) << printed;
        EXPECT_EQ(printed.find("Update Completed!", completed + 1), std::string::npos) << printed;
        EXPECT_NE(printed.find("Verified!", completed), std::string::npos) << printed;
    }
}

// --quiet: the result lines only; --verbose: each step of the job as well.
TEST_F(CliFlash, QuietPrintsTheResultOnlyAndVerboseEachStep) {
    auto simulator = Simulator();
    const Result quiet = Flash({"--yes", "--quiet", Path("sample.img")});
    EXPECT_EQ(quiet.code, 0) << quiet.out << quiet.err;
    EXPECT_EQ(quiet.out.rfind("verified: checksum 0x", 0), 0u) << quiet.out;
    EXPECT_EQ(quiet.out.find("written"), std::string::npos) << quiet.out;
    EXPECT_EQ(quiet.out.find("Erasing"), std::string::npos) << quiet.out;
    EXPECT_EQ(quiet.err, "");

    const Result verbose = Flash({"--yes", "--verbose", Path("sample.img")});
    EXPECT_EQ(verbose.code, 0) << verbose.out << verbose.err;
    for (const char* step : {"step: AwaitProgramming", "step: Writing", "step: Verifying"}) {
        EXPECT_NE(verbose.err.find(step), std::string::npos) << step << " in\n" << verbose.err;
    }
    EXPECT_NE(verbose.out.find("written 100%"), std::string::npos) << verbose.out;
    // Each phase's counts as it ends: the erase's sectors and status reads (one per sector
    // and the chip's), the write's blocks of 56 bytes, none sent twice.
    std::smatch erase;
    ASSERT_TRUE(std::regex_search(
        verbose.err, erase,
        std::regex("erase: ([0-9]+) sectors, ([0-9]+) status reads, [0-9.]+ s\nostrel-cli: "
                   "step: Writing")))
        << verbose.err;
    EXPECT_GT(std::stoi(erase[1]), 0);
    EXPECT_EQ(std::stoi(erase[2]), std::stoi(erase[1]) + 1);
    EXPECT_TRUE(std::regex_search(verbose.err,
                                  std::regex("write: 586 blocks acknowledged, 0 retries, 32768 "
                                             "bytes, [0-9.]+ s\nostrel-cli: step: Verifying")))
        << verbose.err;
}

// A run on a terminal of its own: `answer` is called with what it showed so far, until it
// returns true (it has acted); then the rest is read until the program ends.
struct TerminalRun {
    int code = -1;
    std::string shown;
};
TerminalRun RunOnTerminal(std::vector<std::string> words,
                          const std::function<bool(pid_t, int, const std::string&)>& answer) {
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    TerminalRun run;
    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    bool answered = false;
    char buffer[4096];
    for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) > 0;) {
        run.shown.append(buffer, static_cast<size_t>(got));
        answered = answered || answer(pid, terminal, run.shown);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(terminal);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Ctrl+C at a confirmation answers it no, as "n" does: nothing is sent to the projector,
// and the program ends as after a refusal (exit status 4), not killed half-way.
TEST_F(CliFlash, CtrlCAtAConfirmationAnswersItNo) {
    auto simulator = Simulator();
    const struct {
        const char* name;
        std::vector<std::string> options;
        const char* typed;  // nullptr: Ctrl+C
    } rows[] = {
        {"n at the first question", {}, "n\n"},
        {"Ctrl+C at the first question", {}, nullptr},
        {"Ctrl+C at the second question", {}, nullptr},
        {"Ctrl+C at the question of --all", {"--all"}, nullptr},
    };
    for (const auto& row : rows) {
        std::vector<std::string> words{OSTREL_CLI_PROGRAM, "flash", "--fast", kFast,
                                       "--wait",           "20"};
        words.insert(words.end(), row.options.begin(), row.options.end());
        words.push_back(Path("sample.img"));
        // The question to answer: the first, or the second after a "y" to the first.
        const size_t at = std::string(row.name).find("second") != std::string::npos ? 2 : 1;
        bool typedYes = false;
        const TerminalRun run =
            RunOnTerminal(words, [&](pid_t pid, int terminal, const std::string& shown) {
                size_t asked = 0;
                for (size_t found = shown.find("[y/N]"); found != std::string::npos;
                     found = shown.find("[y/N]", found + 1)) {
                    ++asked;
                }
                if (asked == 1 && at == 2 && !typedYes) {
                    typedYes = ::write(terminal, "y\n", 2) == 2;
                    return false;
                }
                if (asked < at) {
                    return false;
                }
                if (row.typed != nullptr) {
                    return ::write(terminal, row.typed, std::strlen(row.typed)) > 0;
                }
                return ::kill(pid, SIGINT) == 0;
            });
        EXPECT_EQ(run.code, 4) << row.name << ":\n" << run.shown;
        EXPECT_NE(run.shown.find("othing was changed"), std::string::npos) << row.name << ":\n"
                                                                           << run.shown;
        EXPECT_EQ(apptest::Contents(Path("sim.out")).find("EnterBootloader"), std::string::npos)
            << row.name << ": something was sent";
    }
}

// Sections of the window's process log (beside the program) named after a projector's port.
// The records named after `port`: "[<start time> <port>]", and "[<start time> <port> (N)]"
// for a job started in a second that already had one; only those of jobs of `file`, as
// other test programs running at the same time write there too.
int LogRecordsOf(const std::string& port, const std::string& file) {
    std::ifstream log(std::filesystem::path(OSTREL_CLI_PROGRAM).parent_path() / "ostrel.LOG");
    const std::regex section("^\\[.* " + port + "( \\([0-9]+\\))?\\]\r?$");
    int records = 0;
    bool named = false;  // the section being read is named after `port`
    for (std::string line; std::getline(log, line);) {
        if (line.rfind('[', 0) == 0) {
            named = std::regex_match(line, section);
        } else if (named && line == "File=" + file) {
            ++records;
        }
    }
    return records;
}

TEST_F(CliFlash, AllFlashesFourProjectorsAndOneFailureSpoilsNoOther) {
    const std::vector<std::string> ports{"sim-1", "sim-2", "sim-3", "sim-4"};
    std::vector<int> recordsBefore;
    for (const std::string& port : ports) {
        recordsBefore.push_back(LogRecordsOf(port, Path("sample.img")));
    }
    for (const bool fault : {false, true}) {
        std::filesystem::remove_all(Path("flash"));
        std::filesystem::create_directories(Path("flash"));
        std::vector<std::string> options{"--count", "4"};
        if (fault) {
            options.insert(options.end(), {"--fault", "bad-checksum@SIM-000001-3"});
        }
        auto simulator = Simulator(options);
        const Result all = Flash({"--all", "--json", "--yes", Path("sample.img")});
        EXPECT_EQ(all.code, fault ? 4 : 0) << all.out << all.err;
        const json summary = Last(all, "summary");
        ASSERT_EQ(summary["projectors"].size(), 4u) << all.out;
        EXPECT_EQ(summary["exit_code"], fault ? 4 : 0);
        for (const json& projector : summary["projectors"]) {
            const std::string serial = projector["serial"];
            const bool failing = fault && serial == "SIM-000001-3";
            EXPECT_EQ(projector["result"], failing ? "checksum_invalid" : "verified") << serial;
            EXPECT_GT(projector["seconds"].get<double>(), 0) << serial;
            EXPECT_TRUE(projector["checksum"].is_string()) << serial;
            EXPECT_EQ(projector["exit_code"], failing ? 4 : 0) << serial;
            if (failing) {
                EXPECT_NE(projector["message"].get<std::string>().find("Checksum invalid!"),
                          std::string::npos);
            } else {
                EXPECT_TRUE(Holds(FlashOf(serial), 0, Image())) << serial;
            }
        }
    }
    for (size_t i = 0; i < ports.size(); ++i) {
        EXPECT_EQ(LogRecordsOf(ports[i], Path("sample.img")), recordsBefore[i] + 2)
            << "one record of the window's process log per projector and run: " << ports[i];
    }
    // The summary table on a pipe.
    auto simulator = Simulator({"--count", "2"});
    const Result text =
        Flash({"--all", "--yes", "--capture", Path("all.pcap"), Path("sample.img")});
    EXPECT_EQ(text.code, 0) << text.out;
    // Each projector's transfers in a file named after its port; none in the parent's.
    EXPECT_FALSE(std::filesystem::exists(Path("all.pcap")));
    for (const char* port : {"sim-1", "sim-2"}) {
        const std::string capture = Path(std::string("all-") + port + ".pcap");
        ASSERT_TRUE(std::filesystem::exists(capture)) << capture;
        EXPECT_GT(std::filesystem::file_size(capture), 24u + 64u) << capture;
    }
    EXPECT_NE(text.out.find("where       serial        result"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("sim-2       SIM-000001-2  verified"), std::string::npos) << text.out;
}

// "-" flashes the file that comes on standard input, to one projector or to every one
// (each child reading the copy on a reading of its own); the process log names it "-".
// --quiet keeps --all to its summary table. On a terminal "-" is refused: no file comes.
TEST_F(CliFlash, DashFlashesTheFileFromStandardInput) {
    firmware::SampleImageSpec spec;
    spec.size = 0x8000;
    spec.seed = 9;
    WriteFile("other.img", firmware::MakeSampleImage(spec));
    auto simulator = Simulator({"--count", "2"});
    const int records = LogRecordsOf("sim-1", "-");
    const Result one = Flash({"--json", "--yes", "--device", "sim-1", "-"}, Path("sample.img"));
    EXPECT_EQ(one.code, 0) << one.out << one.err;
    EXPECT_EQ(Last(one, "result")["result"], "verified") << one.out;
    EXPECT_TRUE(Holds(FlashOf("SIM-000001"), 0, Image()));
    EXPECT_EQ(LogRecordsOf("sim-1", "-"), records + 1) << "the process log names the file -";

    const Result all = Flash({"--all", "--yes", "--quiet", "-"}, Path("other.img"));
    EXPECT_EQ(all.code, 0) << all.out << all.err;
    EXPECT_EQ(all.err, "");
    EXPECT_EQ(all.out.rfind("where ", 0), 0u) << "the summary only:\n" << all.out;
    EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 3) << all.out;
    for (const char* serial : {"SIM-000001", "SIM-000001-2"}) {
        EXPECT_TRUE(Holds(FlashOf(serial), 0, vcl::ReadWholeFile(Path("other.img")))) << serial;
    }

    const TerminalRun typed = RunOnTerminal({OSTREL_CLI_PROGRAM, "check", "-"},
                                            [](pid_t, int, const std::string&) { return false; });
    EXPECT_EQ(typed.code, 1) << typed.shown;
    EXPECT_NE(typed.shown.find("standard input is a terminal"), std::string::npos) << typed.shown;
}

// An image the projector cannot take is refused before anything is sent, in one line with
// the reason check gives: what the image lacks, or the layout and model it has instead.
TEST_F(CliFlash, AnInvalidImageIsRefusedWithTheReasonCheckGives) {
    firmware::SampleImageSpec spec;
    spec.size = 0x8000;
    spec.model7616 = true;
    WriteFile("two.img", firmware::MakeSampleImage(spec));
    WriteFile("noise.img", std::vector<uint8_t>(0x5000, 0x5A));
    WriteFile("short.img", std::vector<uint8_t>(100, 0));
    auto simulator = Simulator();
    const struct {
        const char* file;
        const char* said;  // besides check's words; empty: check's words alone
    } rows[] = {
        {"noise.img", "Invalid firmware signature! (not layout 1, for model 5010: no flash table"},
        {"short.img", "Invalid firmware signature! (not layout 1, for model 5010: too short"},
        {"two.img", "The image has layout 2, for model 7616; the projector takes layout 1"},
    };
    for (const auto& row : rows) {
        const Result checked = Run({"check", "--json", "--model", "5010", Path(row.file)});
        const std::string reason = Document(checked)["reasons"][0]["text"];
        const Result flashed = Flash({"--yes", Path(row.file)});
        EXPECT_EQ(flashed.code, 3) << row.file << ": " << flashed.err;
        EXPECT_NE(flashed.err.find(row.said), std::string::npos) << row.file << ": " << flashed.err;
        if (std::string(row.file) != "two.img") {
            EXPECT_NE(flashed.err.find(reason), std::string::npos) << reason << "\n" << flashed.err;
        }
        EXPECT_EQ(std::count(flashed.err.begin(), flashed.err.end(), '\n'), 1) << flashed.err;
    }
    EXPECT_EQ(apptest::Contents(Path("sim.out")).find("EnterBootloader"), std::string::npos)
        << "something was sent";
}

TEST_F(CliFlash, TwoProgramsEachWithItsDeviceFlashAtOnce) {
    auto simulator = Simulator({"--count", "2"});
    std::vector<std::unique_ptr<apptest::Child>> programs;
    for (const char* port : {"sim-1", "sim-2"}) {
        programs.push_back(std::make_unique<apptest::Child>(
            std::vector<std::string>{OSTREL_CLI_PROGRAM, "flash", "--yes", "--fast", kFast,
                                     "--wait", "20", "--device", port, Path("sample.img")},
            Path(std::string(port) + ".out")));
    }
    for (size_t i = 0; i < programs.size(); ++i) {
        const std::string output = Path("sim-" + std::to_string(i + 1) + ".out");
        EXPECT_EQ(programs[i]->Wait(), 0) << std::ifstream(output).rdbuf();
    }
    EXPECT_TRUE(Holds(FlashOf("SIM-000001"), 0, Image()));
    EXPECT_TRUE(Holds(FlashOf("SIM-000001-2"), 0, Image()));
}

}  // namespace
