// The whole way from the projector link to a virtual projector in another place: link,
// USB library, driver core, socket bus, socket, simulator server, projector model. First
// with the server in this process, then with the real ostrel-sim program as a child.
#include <fcntl.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <fstream>
#include <functional>
#include <sstream>

#include "link/State.h"
#include "platform/clock/Clock.h"
#include "platform/drv/DeviceChoice.h"
#include "platform/drv/DriverCore.h"
#include "platform/drv/Drv.h"
#include "platform/drv/SocketBus.h"
#include "platform/vcl/core/MessageBox.h"
#include "platform/vcl/core/Paths.h"
#include "sim/Projector.h"
#include "sim/cli/SocketServer.h"
#include "tests/app/ChildProcess.h"
#include "tests/socket/SocketFixture.h"

namespace socktest {
namespace {

// The driver core and its buses live as long as the process: one socket bus, on a path
// of this test run's own, serves every test here.
const TempFolder& RunFolder() {
    static const TempFolder folder;
    return folder;
}

const std::string& SocketPath() {
    static const std::string path = RunFolder() / "sim.sock";
    return path;
}

class StackTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        plat::SetClockSpeed(100.0);
        drv::AddBus(std::make_unique<drv::SocketBus>(SocketPath()));
    }

    void SetUp() override {
        std::filesystem::create_directories(RunFolder() / "bin");
        vcl::SetExecutablePathForTesting(RunFolder() / "bin/ostrel");
        std::ofstream(RunFolder() / "bin/ostrel.USB") << "[USB]\nVID=1501\n[PID_DMD]\n5010=XGA\n";
        lnk::myDevice.fill(lnk::DeviceEntry{});
        lnk::model7616 = false;
        ASSERT_TRUE(lnk::myUSBopen());
    }

    void TearDown() override {
        drv::ChooseDevice({});  // process-wide: never left to the next test
        lnk::MyUSBclose();
        projector_.reset();
        server_.reset();
        vcl::SetExecutablePathForTesting("");
    }

    void Serve() {
        server_ = std::make_unique<sim::cli::SocketServer>(SocketPath());
        std::string error;
        ASSERT_TRUE(server_->Start(error)) << error;
        sim::ProjectorConfig config;
        // The host reads the acknowledgement of EnterBootloader through the socket: give
        // it more than the default 5 ms of real time at this clock speed (sanitizers).
        config.timing.acknowledgeGraceMs = 100000;
        projector_ = std::make_unique<sim::Projector>(config);
        projector_->PlugInto(*server_);
    }

    vcl::MessageBoxResponder boxes_;
    std::unique_ptr<sim::cli::SocketServer> server_;
    std::unique_ptr<sim::Projector> projector_;
};

TEST_F(StackTest, TheLinkFollowsAProjectorServedOverTheSocket) {
    Serve();
    ASSERT_TRUE(WaitUntil([] { return lnk::attached.load(); }));
    EXPECT_FALSE(lnk::ostrelMode);
    EXPECT_EQ(lnk::attachedProductId, 0x5010);
    EXPECT_EQ(lnk::AttachedStrings().product, "Virtual Projector");
    EXPECT_EQ(lnk::ReadStatus(), lnk::kApplicationReady);

    // A mode switch crosses the socket as a detach and an attach in Ostrel mode.
    EXPECT_EQ(lnk::EnterBootloader(), drv::kSuccess);
    ASSERT_TRUE(projector_->WaitForAttach(sim::Mode::Bootloader, 10000));
    ASSERT_TRUE(WaitUntil([] { return lnk::attached && lnk::ostrelMode; }));
    EXPECT_EQ(lnk::ReadStatus(), lnk::kBootloaderReady);

    EXPECT_TRUE(boxes_.Boxes().empty());

    // The simulator goes: the projector detaches. It comes back: the link sees it again.
    server_->Stop();
    EXPECT_TRUE(WaitUntil([] { return !lnk::attached; }));
    EXPECT_EQ(lnk::ReadStatus(), 0) << "transfers to a departed projector fail";
    projector_.reset();
    server_.reset();
    Serve();
    ASSERT_TRUE(WaitUntil([] { return lnk::attached.load(); }));
    EXPECT_EQ(lnk::ReadStatus(), lnk::kApplicationReady);
}

// ---- The real program ----

TEST_F(StackTest, TheOstrelSimProgramServesAProjectorUntilItIsStopped) {
    const std::string output = RunFolder() / "ostrel-sim.out";
    apptest::Child child({OSTREL_SIM_PROGRAM, "--fast", "100", "--latency-us", "0", "--socket",
                          SocketPath(), "--product-string", "Child Beamer"},
                         output);
    ASSERT_TRUE(child.Spawned());
    ASSERT_TRUE(WaitUntil([] { return lnk::attached.load(); }));
    EXPECT_EQ(lnk::AttachedStrings().product, "Child Beamer");
    EXPECT_EQ(lnk::ReadStatus(), lnk::kApplicationReady);

    // A short write in the bootloader, to see the lines of a flash job. The program's
    // projector restarts 5 ms (real) after its acknowledgement whether or not it was read
    // by then, so the status of the switch itself is not looked at.
    lnk::EnterBootloader();
    ASSERT_TRUE(WaitUntil([] { return lnk::attached && lnk::ostrelMode; }));
    EXPECT_EQ(lnk::EraseSector(0x1F0000), drv::kSuccess);
    EXPECT_EQ(lnk::SetFlashRange(0x1F0000, 3 * 56), drv::kSuccess);
    const std::vector<uint8_t> block(56, 0x5A);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lnk::WriteFlashBlock(block.data(), 56), drv::kSuccess);
    }

    child.Signal(SIGTERM);
    EXPECT_TRUE(WaitUntil([] { return !lnk::attached; }));
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_FALSE(std::filesystem::exists(SocketPath())) << "the socket goes with the program";

    const std::string lines = apptest::Contents(output);
    const char* const expected[] = {
        "#1 attached in application mode (normal)\n",
        "driver connected\n",
        "#1 ReadStatus\n",
        "#1 EnterBootloader\n",
        "#1 mode change: application -> bootloader\n",
        "#1 attached in bootloader mode (Ostrel mode)\n",
        "#1 EraseSector 0x1F0000\n",
        "#1 SetSize 0x0000A8\n",
        "#1 WriteFlashBlock 56 bytes (block 1)\n",
        "#1 WriteFlashBlock 56 bytes (block 3, last of 168 bytes)\n",
        "ostrel-sim: stopping (Terminated)\n",
        "#1 detached\n",
        "ostrel-sim: stopped\n",
    };
    for (const char* line : expected) {
        EXPECT_NE(lines.find(line), std::string::npos) << line << "missing from:\n" << lines;
    }
}

TEST_F(StackTest, OfSeveralProjectorsOnlyTheChosenOneIsAttachedInBothModes) {
    drv::ChooseDevice(drv::DeviceChoice::AtPort("sim-2"));
    const std::string output = RunFolder() / "ostrel-sim-three.out";
    apptest::Child child({OSTREL_SIM_PROGRAM, "--fast", "100", "--latency-us", "0", "--socket",
                          SocketPath(), "--count", "3"},
                         output);
    ASSERT_TRUE(child.Spawned());
    ASSERT_TRUE(WaitUntil([] { return lnk::attached.load(); }));
    EXPECT_EQ(lnk::AttachedStrings().location, "sim-2");
    EXPECT_EQ(drv::DriverCore::Instance().DeviceIds().size(), 1u) << "the others stay free";
    EXPECT_EQ(lnk::ReadStatus(), lnk::kApplicationReady);

    lnk::EnterBootloader();
    ASSERT_TRUE(WaitUntil([] { return lnk::attached && lnk::ostrelMode; }));
    EXPECT_EQ(lnk::AttachedStrings().location, "sim-2") << "the same port in the bootloader";
    EXPECT_EQ(lnk::AttachedStrings().serial, "SIM-000001-2");
    EXPECT_EQ(drv::DriverCore::Instance().DeviceIds().size(), 1u);

    child.Signal(SIGTERM);
    EXPECT_TRUE(WaitUntil([] { return !lnk::attached; }));
    EXPECT_EQ(child.Wait(), 0);
    drv::ChooseDevice({});
    const std::string lines = apptest::Contents(output);
    EXPECT_NE(lines.find("#2 at sim-2: "), std::string::npos) << lines;
    EXPECT_NE(lines.find("#2 EnterBootloader\n"), std::string::npos) << lines;
    for (const char* untouched : {"#1 ReadStatus", "#3 ReadStatus", "#1 mode", "#3 mode"}) {
        EXPECT_EQ(lines.find(untouched), std::string::npos) << untouched << " in:\n" << lines;
    }
}

TEST_F(StackTest, AFlashDirKeepsWhatWasWrittenAcrossARestartOfTheProgram) {
    const std::filesystem::path flashDir = RunFolder() / "flash";
    std::filesystem::create_directories(flashDir);
    const std::vector<std::string> arguments = {
        OSTREL_SIM_PROGRAM, "--fast",       "100",    "--latency-us", "0",     "--socket",
        SocketPath(),       "--start-mode", "ostrel", "--flash-dir",  flashDir};
    const std::vector<uint8_t> block(56, 0xC3);
    {
        apptest::Child child(arguments, RunFolder() / "ostrel-sim-flash.out");
        ASSERT_TRUE(child.Spawned());
        ASSERT_TRUE(WaitUntil([] { return lnk::attached && lnk::ostrelMode; }));
        EXPECT_EQ(lnk::EraseSector(0x1F0000), drv::kSuccess);
        EXPECT_EQ(lnk::SetFlashRange(0x1F0000, 2 * 56), drv::kSuccess);
        EXPECT_EQ(lnk::WriteFlashBlock(block.data(), 56), drv::kSuccess);
        EXPECT_EQ(lnk::WriteFlashBlock(block.data(), 56), drv::kSuccess);
        child.Signal(SIGTERM);
        EXPECT_EQ(child.Wait(), 0);
        EXPECT_TRUE(WaitUntil([] { return !lnk::attached; }));
    }
    const std::string file = flashDir / "SIM-000001.flash";
    std::ifstream saved(file, std::ios::binary);
    const std::vector<uint8_t> flash{std::istreambuf_iterator<char>(saved), {}};
    ASSERT_EQ(flash.size(), 2u * 1024 * 1024);
    EXPECT_EQ(std::vector<uint8_t>(flash.begin() + 0x1F0000, flash.begin() + 0x1F0000 + 112),
              std::vector<uint8_t>(112, 0xC3));
    EXPECT_EQ(flash[0x1F0000 + 112], 0xFF) << "the rest of the erased sector";
    EXPECT_EQ(flash[0], 0xFF) << "a new file starts as erased flash";

    // The next run starts from that flash: its checksum over the range is the same as
    // that of the bytes written.
    apptest::Child again(arguments, RunFolder() / "ostrel-sim-flash2.out");
    ASSERT_TRUE(again.Spawned());
    ASSERT_TRUE(WaitUntil([] { return lnk::attached && lnk::ostrelMode; }));
    EXPECT_EQ(lnk::SetFlashRange(0x1F0000, 2 * 56), drv::kSuccess);
    const uint32_t sum = lnk::ReadFlashChecksum();
    EXPECT_EQ(sum, 112u * 0xC3) << std::hex << sum;
    again.Signal(SIGTERM);
    EXPECT_EQ(again.Wait(), 0);
    EXPECT_TRUE(WaitUntil([] { return !lnk::attached; }));
}

// Each fault of ostrel-sim's command line reaches the link as a failure of the command
// it hits; the projector it does not name works on.
TEST_F(StackTest, EveryFaultFromTheCommandLineMakesItsCommandFail) {
    const auto geometry = sim::GeometryOf(sim::kChip2MbBoot);
    ASSERT_TRUE(geometry);
    const auto& starts = geometry->sectorStarts;
    const auto sector =
        std::upper_bound(starts.begin(), starts.end(), 0x1F0000u) - starts.begin() - 1;
    const std::vector<uint8_t> block(56, 0x42);
    const auto write = [&block] {
        lnk::SetFlashRange(0x1F0000, 4 * 56);
        uint32_t status = drv::kSuccess;
        for (int i = 0; i < 4 && status == drv::kSuccess; ++i) {
            status = lnk::WriteFlashBlock(block.data(), 56);
        }
        return status == drv::kSuccess;
    };
    const struct {
        std::string fault;
        std::function<bool()> works;  // the command the fault hits
    } cases[] = {
        {"never-ready", [] { return lnk::ReadFlashChecksum() != lnk::kChecksumFailed; }},
        {"bad-checksum", [] { return lnk::ReadFlashChecksum() != lnk::kChecksumFailed; }},
        {"erase-fails:sector=" + std::to_string(sector),
         [] {
             return lnk::EraseSector(0x1F0000) == drv::kSuccess &&
                    lnk::ReadStatus() == lnk::kBootloaderReady;
         }},
        {"erase-fails:sector=" + std::to_string(sector) + ",how=no-answer",
         [] { return lnk::EraseSector(0x1F0000) == drv::kSuccess; }},
        {"unplug:block=3", write},
        {"unplug:percent=50", write},
        {"lose-answers:every=2,command=WriteFlashBlock", write},
        {"slow-flash:ms=600000,command=EraseSector",
         [] { return lnk::EraseSector(0x1F0000) == drv::kSuccess; }},
    };
    // This process owns projector sim-1 (serial "SIM"); sim-2 ("SIM-2") is another's.
    drv::ChooseDevice(drv::DeviceChoice::AtPort("sim-1"));
    for (const auto& c : cases) {
        for (const bool hit : {true, false}) {
            const std::string fault = c.fault + (hit ? "@SIM" : "@sim-2");
            SCOPED_TRACE(fault);
            const std::string output = RunFolder() / "ostrel-sim-fault.out";
            apptest::Child child(
                {OSTREL_SIM_PROGRAM, "--fast", "100", "--latency-us", "0", "--socket", SocketPath(),
                 "--start-mode", "ostrel", "--count", "2", "--serial", "SIM", "--fault", fault},
                output);
            ASSERT_TRUE(child.Spawned());
            ASSERT_TRUE(WaitUntil([] { return lnk::attached && lnk::ostrelMode; }));
            EXPECT_EQ(c.works(), !hit) << apptest::Contents(output);
            child.Signal(SIGTERM);
            EXPECT_EQ(child.Wait(), 0);
            EXPECT_TRUE(WaitUntil([] { return !lnk::attached; }));
        }
    }
    drv::ChooseDevice({});
}

TEST_F(StackTest, AnOutputNobodyReadsHoldsUpNeitherTheProjectorNorTheEnd) {
    int output[2];
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    // The child opens the pipe's write end anew as its output; nobody reads the pipe.
    apptest::Child child({OSTREL_SIM_PROGRAM, "--fast", "100", "--socket", SocketPath()},
                         "/proc/self/fd/" + std::to_string(output[1]));
    ::close(output[1]);
    ASSERT_TRUE(child.Spawned());
    ASSERT_TRUE(WaitUntil([] { return lnk::attached.load(); }));
    // Each command is a line: far more than a pipe holds.
    int answered = 0;
    for (int i = 0; i < 6000; ++i) {
        answered += lnk::ReadStatus() == lnk::kApplicationReady ? 1 : 0;
    }
    EXPECT_EQ(answered, 6000);

    child.Signal(SIGTERM);
    std::atomic<int> exitCode{-2};
    std::thread waiter([&] { exitCode = child.Wait(); });
    EXPECT_TRUE(WaitUntil([&] { return exitCode != -2; }, std::chrono::seconds(20)))
        << "the program waits for its reader";
    ::close(output[0]);  // a program still waiting gets a broken pipe and ends
    waiter.join();
    EXPECT_EQ(exitCode, 0);
}

TEST_F(StackTest, TheProgramThatCannotServeSaysWhyAndNamesTheWayOut) {
    const std::string taken = RunFolder() / "taken.sock";
    { std::ofstream(taken) << "planted"; }
    const std::string output = RunFolder() / "ostrel-sim-taken.out";
    apptest::Child child({OSTREL_SIM_PROGRAM, "--socket", taken}, output);
    ASSERT_TRUE(child.Spawned());
    EXPECT_EQ(child.Wait(), 1);
    const std::string errors = apptest::Contents(output);
    EXPECT_NE(errors.find(taken + " exists and is not a socket"), std::string::npos) << errors;
    EXPECT_NE(errors.find("--socket PATH"), std::string::npos) << errors;
}

}  // namespace
}  // namespace socktest
