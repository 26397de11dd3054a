// ostrel-cli at the edges, as a separate process against ostrel-sim: signals and a closed
// output in the middle of a write, data that cannot go to the projector, the restart of a
// projector left in its bootloader, and a projector that is absent, elsewhere or taken.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "tests/cli/CliFlashFixture.h"

namespace {

using clitest::json;
using clitest::kFast;
using clitest::Result;

class CliEdge : public clitest::CliFlash {
  protected:
    // A write that takes some seconds: each block costs the simulator 50 clock ms.
    std::unique_ptr<apptest::Child> SlowSimulator() const {
        return Simulator({"--fault", "slow-flash:ms=50,command=WriteFlashBlock"});
    }

    void WriteImage(const std::string& name, uint32_t size) const {
        firmware::SampleImageSpec spec;
        spec.size = size;
        WriteFile(name, firmware::MakeSampleImage(spec));
    }
    bool FlashHolds(const std::string& image) const {
        return Holds(vcl::ReadWholeFile(Path("flash/SIM-000001.flash")), 0,
                     vcl::ReadWholeFile(Path(image)));
    }

    // A flash in the background, its output and errors in `output`.
    std::unique_ptr<apptest::Child> StartFlash(const std::string& image,
                                               const std::string& output) const {
        return std::make_unique<apptest::Child>(
            std::vector<std::string>{OSTREL_CLI_PROGRAM, "flash", "--json", "--yes", "--fast",
                                     kFast, "--wait", "20", Path(image)},
            Path(output));
    }
    // Waits until `text` is in the file (at most a minute).
    bool AwaitText(const std::string& file, const std::string& text) const {
        for (int i = 0; i < 6000; ++i) {
            if (apptest::Contents(Path(file)).find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // The last status line the process log, which lies beside the program, holds for a job
    // of `file`: other test programs running at the same time write there too.
    static std::string LastLoggedStatus(const std::string& file) {
        std::ifstream log(std::filesystem::path(OSTREL_CLI_PROGRAM).parent_path() / "ostrel.LOG");
        std::string last;
        std::string section;  // the file of the job whose section is being read
        for (std::string line; std::getline(log, line);) {
            if (line.rfind('[', 0) == 0) {
                section.clear();
            } else if (line.rfind("File=", 0) == 0) {
                section = line.substr(5);
            } else if (line.rfind("Process status=", 0) == 0 && section == file) {
                last = line;
            }
        }
        return last;
    }
    // The sim's log of commands so far.
    std::string SimulatorLog() const { return apptest::Contents(Path("sim.out")); }

    // The last JSON line of `event` in an output where notes may stand between them.
    static json LastEvent(const std::string& output, const std::string& event) {
        json found;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            const json parsed = json::parse(line, nullptr, false);
            if (!parsed.is_discarded() && parsed.is_object() &&
                parsed.value("event", "") == event) {
                found = parsed;
            }
        }
        return found;
    }
};

// `ostrel-cli flash ... | head -3`: the reader goes after three lines.
TEST_F(CliEdge, AClosedOutputOrAHangUpNeverEndsTheWrite) {
    WriteImage("big.img", 0x40000);
    auto simulator = SlowSimulator();
    {
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        std::vector<std::string> words{OSTREL_CLI_PROGRAM, "flash", "--yes",        "--fast", kFast,
                                       "--wait",           "20",    Path("big.img")};
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipe[0]);
        posix_spawn_file_actions_addopen(&actions, 2, Path("head.err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        std::string read;
        char c = 0;
        for (int lines = 0; lines < 3 && ::read(pipe[0], &c, 1) == 1;) {
            read.push_back(c);
            lines += c == '\n' ? 1 : 0;
        }
        ::close(pipe[0]);  // head has what it wanted
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << read;
        EXPECT_EQ(WEXITSTATUS(status), 0) << apptest::Contents(Path("head.err"));
        EXPECT_TRUE(FlashHolds("big.img"));
        const std::string logged = LastLoggedStatus(Path("big.img"));
        EXPECT_NE(logged.find(" Verified!"), std::string::npos)
            << "the result reaches the process log: " << logged;
    }
    // A dropped session: SIGHUP in the middle of the write. The first simulator is gone
    // before the second starts: while it serves, the second refuses its socket.
    simulator.reset();
    std::filesystem::remove_all(Path("flash"));
    std::filesystem::create_directories(Path("flash"));
    simulator = SlowSimulator();
    auto flash = StartFlash("big.img", "hup.out");
    ASSERT_TRUE(AwaitText("hup.out", "\"progress\""));
    flash->Signal(SIGHUP);
    EXPECT_EQ(flash->Wait(), 0) << apptest::Contents(Path("hup.out"));
    EXPECT_EQ(LastEvent(apptest::Contents(Path("hup.out")), "result")["result"], "verified");
    EXPECT_TRUE(FlashHolds("big.img"));
}

TEST_F(CliEdge, ASecondStopAfterTheEraseAbandonsTheJobAtOnce) {
    WriteImage("big.img", 0x100000);
    auto simulator = SlowSimulator();
    auto flash = StartFlash("big.img", "stop.out");
    ASSERT_TRUE(AwaitText("stop.out", "\"progress\""));
    flash->Signal(SIGTERM);
    ASSERT_TRUE(AwaitText("stop.out", "the job goes on to its end"));
    EXPECT_EQ(apptest::Contents(Path("stop.out")).find("abandoned"), std::string::npos)
        << "one stop never ends a write";
    flash->Signal(SIGTERM);
    EXPECT_EQ(flash->Wait(), 4);
    const json result = LastEvent(apptest::Contents(Path("stop.out")), "result");
    EXPECT_EQ(result["result"], "left") << apptest::Contents(Path("stop.out"));
    EXPECT_EQ(result["flash"], "partly_written") << "what the flash holds now";
    ExpectDocumentedResult(result, "abandoned");  // its real time, no checksum read
    simulator->Signal(SIGTERM);                   // it keeps its flash in the file as it ends
    simulator->Wait();
    EXPECT_FALSE(FlashHolds("big.img")) << "the write went on to its end";
}

// Before the first erase command: an image larger than the chip, one no chip takes, a
// logo off a sector; the projector the job switched is restarted into its application.
TEST_F(CliEdge, DoomedFilesAreRefusedBeforeTheErase) {
    WriteImage("three.img", 0x300000);  // the simulator's chip has 2 MB
    WriteImage("eight.img", 0x800000);
    {
        auto simulator = Simulator();
        const Result three =
            Run({"flash", "--yes", "--fast", kFast, "--wait", "20", Path("three.img")});
        EXPECT_EQ(three.code, 3) << three.out << three.err;
        EXPECT_NE(three.err.find("larger than the projector's flash (chip 2249,"),
                  std::string::npos)
            << three.err;
        EXPECT_NE(SimulatorLog().find("EnterBootloader"), std::string::npos);
        EXPECT_EQ(SimulatorLog().find("EraseSector"), std::string::npos) << SimulatorLog();
        const Result list = Run({"list", "--json"});
        EXPECT_EQ(Document(list)["projectors"][0]["mode"], "application") << "restarted";

        const Result eight =
            Run({"flash", "--yes", "--fast", kFast, "--wait", "20", Path("eight.img")});
        EXPECT_EQ(eight.code, 3) << eight.err;
        EXPECT_NE(eight.err.find("flash of every projector model"), std::string::npos);

        // check runs the same checks: against every chip while the projector runs its
        // application, against its chip once it is in its bootloader.
        const Result some = Run({"check", "--json", "--device", "sim-1", Path("three.img")});
        EXPECT_EQ(some.code, 0) << some.err;
        EXPECT_TRUE(Document(some)["fit"]["flash_chip"].is_null());
        EXPECT_EQ(Run({"check", "--device", "sim-1", Path("eight.img")}).code, 3);
    }
    {
        auto simulator = Simulator({"--start-mode", "ostrel"});
        const Result chip = Run({"check", "--json", "--device", "sim-1", Path("three.img")});
        EXPECT_EQ(chip.code, 3) << chip.err;
        EXPECT_EQ(Document(chip)["fit"]["flash_chip"], "2249");
        EXPECT_EQ(Document(chip)["fit"]["fits"], false);
    }
    auto simulator = Simulator({"--logo-address", "FE380100"});
    const Result logo =
        Run({"flash", "--yes", "--fast", kFast, "--wait", "20", Path("picture.bmp")});
    EXPECT_EQ(logo.code, 3) << logo.out << logo.err;
    EXPECT_EQ(SimulatorLog().find("EnterBootloader"), std::string::npos) << "not even switched";
}

TEST_F(CliEdge, ResetRestartsAProjectorInItsBootloader) {
    EXPECT_EQ(Run({"reset", "--wait", "0.3"}).code, 2) << "none there";
    auto simulator = Simulator({"--start-mode", "ostrel"});
    const Result reset = Run({"reset", "--json"});
    ASSERT_EQ(reset.code, 0) << reset.out << reset.err;
    EXPECT_EQ(Document(reset)["mode_before"], "ostrel");
    EXPECT_EQ(Document(reset)["restarted"], true);
    EXPECT_NE(SimulatorLog().find("ExitBootloader"), std::string::npos);
    EXPECT_EQ(Document(Run({"list", "--json"}))["projectors"][0]["mode"], "application");
    const Result again = Run({"reset", "--json"});
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(Document(again)["restarted"], false) << "already in its application";
}

TEST_F(CliEdge, AbsentTakenOrUnknownEachSaidAsItIs) {
    WriteImage("big.img", 0x100000);
    auto simulator = SlowSimulator();
    const struct {
        std::vector<std::string> arguments;
        int code;
        const char* says;
    } absent[] = {
        {{"--device", "sim-9"}, 2, "no projector at sim-9 (present: sim-1)"},
        {{"--serial", "SN-0042"},
         2,
         "no projector with serial SN-0042 has been seen in its bootloader yet"},
    };
    // The simulator is up before a program looks for another projector beside it; each
    // look then waits 3 s, long enough for a busy machine to announce what is present.
    ASSERT_EQ(Run({"list", "--wait", "20"}).code, 0);
    for (const auto& row : absent) {
        std::vector<std::string> arguments{"info", "--wait", "3"};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        const Result info = Run(arguments);
        EXPECT_EQ(info.code, row.code) << row.says;
        EXPECT_NE(info.err.find(row.says), std::string::npos) << info.err;
    }
    // Another program holds the projector for its job.
    auto holder = StartFlash("big.img", "holder.out");
    ASSERT_TRUE(AwaitText("holder.out", "\"progress\""));
    for (const std::vector<std::string>& choice :
         {std::vector<std::string>{}, std::vector<std::string>{"--device", "sim-1"}}) {
        std::vector<std::string> arguments{"info", "--wait", "1.5"};
        arguments.insert(arguments.end(), choice.begin(), choice.end());
        const Result info = Run(arguments);
        EXPECT_EQ(info.code, 6) << info.err;
        EXPECT_NE(info.err.find("the projector at sim-1 is in use by another program"),
                  std::string::npos)
            << info.err;
        EXPECT_EQ(info.err.find("no projector attached"), std::string::npos) << info.err;
    }
    EXPECT_EQ(holder->Wait(), 0);
}

}  // namespace
