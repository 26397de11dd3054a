// The parts ostrel-sim puts around each virtual projector: faults from the command
// line, the flash file kept across runs, and the cable's latency.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/clock/Clock.h"
#include "sim/Projector.h"
#include "sim/cli/FaultOption.h"
#include "sim/cli/FaultPlan.h"
#include "sim/cli/FlashKeeper.h"
#include "sim/cli/FlashStore.h"
#include "sim/cli/Latency.h"
#include "tests/logo/Privileges.h"
#include "tests/sim/HostSide.h"

namespace {

using sim::cli::FaultKind;
using Bytes = std::vector<uint8_t>;

// Each case gives a fault text, the kind ParseFault must read, its leading setting (block,
// percent, every, sector or ms; 0 for faults with none) and the projector named after '@' (empty
// when none is named).
TEST(FaultOption, ReadsEveryFaultWithItsSettings) {
    const struct {
        const char* text;
        FaultKind kind;
        uint32_t number;
        const char* who;
    } cases[] = {
        {"unplug:block=300", FaultKind::UnplugAtBlock, 300, ""},
        {"unplug:percent=50,back=2000@sim-2", FaultKind::UnplugAtPercent, 50, "sim-2"},
        {"lose-answers:every=10,command=WriteFlashBlock", FaultKind::LoseAnswers, 10, ""},
        {"bad-checksum@SIM-000001", FaultKind::BadChecksum, 0, "SIM-000001"},
        {"erase-fails:sector=31,how=no-answer,times=2", FaultKind::EraseFails, 31, ""},
        {"never-ready", FaultKind::NeverReady, 0, ""},
        {"slow-flash:ms=250,command=EraseSector", FaultKind::SlowFlash, 250, ""},
        {"no-comeback@sim-1", FaultKind::NoComeback, 0, "sim-1"},
        {"other-release", FaultKind::OtherRelease, 0, ""},
    };
    // ASSERT leaves the test at the first text that does not parse, so the EXPECTs below it never
    // read an empty optional.
    for (const auto& c : cases) {
        std::string error;
        const auto fault = sim::cli::ParseFault(c.text, error);
        ASSERT_TRUE(fault.has_value()) << c.text << ": " << error;
        EXPECT_EQ(fault->kind, c.kind) << c.text;
        EXPECT_EQ(fault->number, c.number) << c.text;
        EXPECT_EQ(fault->who, c.who) << c.text;
    }
    // The settings the table has no column for are checked one by one: how and times on
    // erase-fails, back on unplug, and command on slow-flash.
    std::string error;
    const auto erase = sim::cli::ParseFault("erase-fails:sector=31,how=no-answer,times=2", error);
    EXPECT_EQ(erase->how, sim::EraseFailure::NoAnswer);
    EXPECT_EQ(erase->times, 2u);
    EXPECT_EQ(sim::cli::ParseFault("unplug:block=3,back=20", error)->backMs, 20u);
    EXPECT_EQ(sim::cli::ParseFault("slow-flash:ms=5,command=EraseSector", error)->command,
              sim::Command::EraseSector);
}

// Each text must be refused with an error: an unknown fault or command, a missing, zero or
// out-of-range setting (percent over 100, a negative back), two ways to choose the unplug block, a
// repeated or empty key or value, a setting the fault does not take, and an '@' with no name.
TEST(FaultOption, RefusesWhatItDoesNotKnow) {
    for (const char* text : {"",
                             "explode",
                             "unplug",
                             "unplug:block=0",
                             "unplug:block=1,percent=5",
                             "unplug:percent=101",
                             "unplug:block=5,back=-1",
                             "lose-answers",
                             "lose-answers:every=0",
                             "lose-answers:every=2,command=Launch",
                             "bad-checksum:now=1",
                             "erase-fails:how=no-answer",
                             "erase-fails:sector=1,how=sometimes",
                             "slow-flash",
                             "slow-flash:ms=x",
                             "never-ready@",
                             "unplug:block=5,block=6",
                             "unplug:block=",
                             "unplug:=5",
                             "no-comeback:ms=5",
                             "other-release:release=2"}) {
        // A fresh error string for each text, so a message left by an earlier text cannot satisfy
        // the empty-check of a later one.
        std::string error;
        EXPECT_FALSE(sim::cli::ParseFault(text, error).has_value()) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

// Projectors here start in bootloader mode and plug into a RecordingPort, so the tests drive the
// device directly, with no socket between.
class Rig : public ::testing::Test {
  protected:
    // At speed 100, clock time runs a hundred times faster than real time (2 s of clock time take
    // 20 ms, as the latency test shows), which keeps the projector's timed waits short.
    void SetUp() override { plat::SetClockSpeed(100.0); }

    // The default serial SN-1 is the serial the fault plans below are told the projector has.
    std::unique_ptr<sim::Projector> Bootloader(const std::string& serial = "SN-1") {
        sim::ProjectorConfig config;
        config.startMode = sim::Mode::Bootloader;
        config.identity.serial = serial;
        auto projector = std::make_unique<sim::Projector>(config);
        projector->PlugInto(port_);
        return projector;
    }

    simtest::RecordingPort port_;
};

// The range is 10 * 56 = 560 bytes, ten blocks of 56; 50 percent of ten blocks lands on block
// five, so blocks 1 to 4 succeed and the fifth finds the device gone.
TEST_F(Rig, AnUnplugAtAPercentageFallsOnTheBlockOfThatShareOfTheRange) {
    auto projector = Bootloader();
    std::string error;
    sim::cli::FaultPlan plan(*projector, {*sim::cli::ParseFault("unplug:percent=50", error)},
                             "SN-1", "virtual-x");
    plan.Apply();
    // Without this observer the plan never sees a command, so faults counted in blocks or commands
    // would never fire.
    projector->SetCommandObserver([&plan](const sim::LoggedCommand& c) { plan.Command(c); });
    auto& device = *projector->Device();
    simtest::Transact(device, simtest::SetAddress(0));
    ASSERT_EQ(simtest::Transact(device, simtest::SetSize(10 * 56)).status, drv::kSuccess);
    for (int block = 1; block <= 4; ++block) {
        EXPECT_EQ(simtest::Transact(device, simtest::Block(Bytes(56, 0x11))).status, drv::kSuccess)
            << "block " << block;
    }
    EXPECT_EQ(simtest::Transact(device, simtest::Block(Bytes(56, 0x11))).status,
              drv::kDeviceNotFound)
        << "the fifth of ten blocks";
}

// With every=3 on ReadStatus, answers 3, 6 and 9 of nine are lost and show as a non-success
// status, giving "aa-aa-aa-".
TEST_F(Rig, LostAnswersComeAtTheirRateAndTheOthersArrive) {
    auto projector = Bootloader();
    std::string error;
    sim::cli::FaultPlan plan(
        *projector, {*sim::cli::ParseFault("lose-answers:every=3,command=ReadStatus", error)},
        "SN-1", "virtual-x");
    plan.Apply();
    projector->SetCommandObserver([&plan](const sim::LoggedCommand& c) { plan.Command(c); });
    std::string seen;
    for (int i = 0; i < 9; ++i) {
        const auto answer = simtest::Transact(*projector->Device(), simtest::StatusQuery(), 300);
        seen += answer.status == drv::kSuccess ? 'a' : '-';
    }
    EXPECT_EQ(seen, "aa-aa-aa-");
}

// The projector is SN-2 at sim-3: the SN-1 fault names neither its serial nor its port, the unplug
// names its serial, and the lost answers name port sim-2, so only the unplug is applied.
TEST_F(Rig, FaultsGoOnlyToTheProjectorTheyName) {
    auto projector = Bootloader("SN-2");
    std::string error;
    const std::vector<sim::cli::FaultOption> faults = {
        *sim::cli::ParseFault("never-ready@SN-1", error),
        *sim::cli::ParseFault("unplug:block=1@SN-2", error),
        *sim::cli::ParseFault("lose-answers:every=1@sim-2", error),
    };
    sim::cli::FaultPlan plan(*projector, faults, "SN-2", "sim-3");
    EXPECT_TRUE(plan.Valid(error)) << error;
    plan.Apply();
    EXPECT_FALSE(projector->CurrentFaults().statusNeverReady);
    EXPECT_TRUE(projector->CurrentFaults().detachDuringWrite.has_value());
    // The same faults for a projector at sim-2 give it both the unplug and the lost answers, a
    // pair Valid refuses.
    sim::cli::FaultPlan both(*projector, faults, "SN-2", "sim-2");
    EXPECT_FALSE(both.Valid(error)) << "an unplug and lost answers on one projector";
    // NamesAProjector is false here because SN-1 is neither among the serials nor the ports given.
    EXPECT_FALSE(sim::cli::NamesAProjector(faults[0], {"SN-2"}, {"sim-1"}));
}

// Each test gets a folder under the system temp directory named by this process's id, removed
// whole in TearDown.
class FlashFile : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::SetClockSpeed(100.0);
        dir_ = std::filesystem::temp_directory_path() / ("flashfile-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    // An ifstream that could not open reads as no bytes, so a missing file gives an empty vector
    // rather than an error.
    static Bytes Contents(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), {}};
    }

    std::filesystem::path dir_;
};

// Characters other than letters, digits and '-' in these cases are percent-encoded by byte value,
// so "../x" cannot climb out of the folder and "a b" and "a_b" stay two files.
TEST_F(FlashFile, NamesNeverLeaveTheFolderNorShareAFile) {
    EXPECT_EQ(sim::cli::FlashFileName("SIM-000001-2"), "SIM-000001-2.flash");
    EXPECT_EQ(sim::cli::FlashFileName("../x"), "%2E%2E%2Fx.flash");
    EXPECT_EQ(sim::cli::FlashFileName("a b"), "a%20b.flash");
    EXPECT_NE(sim::cli::FlashFileName("a b"), sim::cli::FlashFileName("a_b"));
}

// A file that does not exist loads as 4096 bytes of 0xFF; a file of the wrong size is refused with
// its name in the error and keeps its 17 bytes.
TEST_F(FlashFile, AMissingFileIsErasedFlashAndAForeignOneIsLeftAlone) {
    std::string error;
    const auto fresh = sim::cli::LoadFlashFile(Path("new.flash"), 4096, error);
    ASSERT_TRUE(fresh.has_value()) << error;
    EXPECT_EQ(*fresh, Bytes(4096, 0xFF));

    std::ofstream(Path("short.flash")) << "not a flash image";
    EXPECT_FALSE(sim::cli::LoadFlashFile(Path("short.flash"), 4096, error).has_value());
    EXPECT_NE(error.find("short.flash"), std::string::npos) << error;
    EXPECT_EQ(Contents(Path("short.flash")).size(), 17u) << "untouched";
}

// The second save replaces the first entirely, and the folder still holds one entry, so the
// scratch file a save writes through is gone afterwards.
TEST_F(FlashFile, ASaveReplacesTheWholeFileOrNothing) {
    std::string error;
    const Bytes first(4096, 0x5A);
    ASSERT_TRUE(sim::cli::SaveFlashFile(Path("p.flash"), first, error)) << error;
    Bytes second(4096, 0x00);
    second[7] = 0x77;
    ASSERT_TRUE(sim::cli::SaveFlashFile(Path("p.flash"), second, error)) << error;
    EXPECT_EQ(Contents(Path("p.flash")), second);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1)
        << "no scratch file left";

    // A save that cannot be made leaves the old file as it was: no scratch file can be
    // made in a folder the user may not write.
    {
        const privileges::FileModesApply modes;
        // ASSERT leaves the block before the permissions are changed if modes is not active, so
        // the folder is never left read-only.
        ASSERT_TRUE(modes.Active());
        std::filesystem::permissions(
            dir_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_FALSE(sim::cli::SaveFlashFile(Path("p.flash"), first, error));
        // Restored before the block ends so the reads below and TearDown's remove_all can work in
        // the folder.
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
    }
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(Contents(Path("p.flash")), second);
}

// Names another user plants in the flash folder: links at the flash file's name and at
// every scratch name a save could once have used, and a FIFO at the flash file's name.
// None is written through, none blocks, the victim stays as it was.
TEST_F(FlashFile, PlantedNamesAreNeverFollowedNorWaitedOn) {
    // The victim holds the 10 bytes "root's own"; each scratch name a save for a process id near
    // this one could use is planted as a symlink to it.
    std::ofstream(Path("victim")) << "root's own";
    const std::string flash = Path("SN-9.flash");
    for (int pid = ::getpid() - 2; pid <= ::getpid() + 2; ++pid) {
        const std::string part = flash + ".part" + std::to_string(pid);
        ASSERT_EQ(::symlink(Path("victim").c_str(), part.c_str()), 0);
        // lchown changes the link itself, not the victim; changing a file's owner to another user
        // needs privilege on POSIX systems, so this ASSERT holds only when the test has it.
        ASSERT_EQ(::lchown(part.c_str(), 65534, 65534), 0);
    }
    std::string error;
    ASSERT_TRUE(sim::cli::SaveFlashFile(flash, Bytes(4096, 0x11), error)) << error;
    // symlink_status does not follow links, so this checks the flash name now holds a regular file
    // and not a link.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(flash)));
    EXPECT_EQ(Contents(Path("victim")).size(), 10u);

    // For a FIFO and then a symlink at the flash name, the load must fail promptly with the path
    // in its error; opening a FIFO for reading would wait for a writer.
    for (const bool fifo : {true, false}) {
        std::filesystem::remove(flash);
        ASSERT_EQ(
            fifo ? ::mkfifo(flash.c_str(), 0666) : ::symlink(Path("victim").c_str(), flash.c_str()),
            0);
        EXPECT_FALSE(sim::cli::LoadFlashFile(flash, 10, error).has_value()) << fifo;
        EXPECT_NE(error.find(flash), std::string::npos) << error;
    }
    EXPECT_EQ(Contents(Path("victim")).size(), 10u);
}

// Two blocks of 56 bytes fill the 112-byte range; StartChecksum marks the job's end, after which
// the keeper writes the flash to the file.
TEST_F(FlashFile, AJobsDataIsOnDiskAtItsChecksumAndReadBackAtTheNextStart) {
    const std::string path = Path(sim::cli::FlashFileName("SN-1"));
    Bytes written;
    {
        sim::ProjectorConfig config;
        config.startMode = sim::Mode::Bootloader;
        sim::Projector projector(config);
        sim::cli::FlashKeeper keeper(projector, path,
                                     [](const std::string& line) { ADD_FAILURE() << line; });
        ASSERT_TRUE(keeper.Loaded()) << keeper.Error();
        EXPECT_EQ(projector.ReadFlash(0, 64), Bytes(64, 0xFF)) << "a new file is erased flash";
        projector.SetCommandObserver([&keeper](const sim::LoggedCommand& c) { keeper.Command(c); });
        simtest::RecordingPort port;
        projector.PlugInto(port);
        auto& device = *projector.Device();
        simtest::Transact(device, simtest::SetAddress(0));
        simtest::Transact(device, simtest::SetSize(112));
        simtest::Transact(device, simtest::Block(Bytes(56, 0x12)));
        simtest::Transact(device, simtest::Block(Bytes(56, 0x34)));
        simtest::Transact(device, simtest::StartChecksum());
        written = projector.FlashContents();
        // Saved by the keeper's own thread, without waiting for the end of the run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Polls every 20 ms for up to 60 s; Contents reads as empty until the file exists.
        while (Contents(path) != written && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(Contents(path), written);
        // The port was declared last, so it is destroyed first at the end of the block; the
        // projector is unplugged while the port still exists.
        projector.Unplug();
    }
    sim::ProjectorConfig config;
    sim::Projector again(config);
    sim::cli::FlashKeeper keeper(again, path, {});
    ASSERT_TRUE(keeper.Loaded()) << keeper.Error();
    EXPECT_EQ(again.FlashContents(), written);
    // Bytes 56 and 57 are the start of the second block, written as 0x34.
    EXPECT_EQ(again.ReadFlash(56, 2), Bytes(2, 0x34));
}

TEST(Latency, EachTransactionTakesAtLeastTheLatency) {
    plat::SetClockSpeed(100.0);
    sim::ProjectorConfig config;
    sim::Projector projector(config);
    simtest::RecordingPort port;
    // The latency is in microseconds of clock time: 2,000,000 is 2 s, which at speed 100 is 20 ms
    // real.
    sim::cli::LatencyPort cable(port, 2000000);  // 2 s of clock time: 20 ms at this speed
    projector.PlugInto(cable);
    const auto events = port.Events();
    ASSERT_EQ(events.size(), 1u);
    // The port's one attach event carries a wrapping device with the projector's port path, not
    // the projector's own device.
    EXPECT_NE(events[0].device, projector.Device()) << "the port sees the slowed device";
    EXPECT_EQ(events[0].device->PortPath(), projector.Device()->PortPath());

    const auto start = std::chrono::steady_clock::now();
    const auto answer = simtest::Transact(*events[0].device, simtest::StatusQuery());
    EXPECT_EQ(answer.status, drv::kSuccess);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40))
        << "a write and a read, 20 ms each";

    projector.Unplug();
    ASSERT_EQ(port.Events().size(), 2u);
    EXPECT_EQ(port.Events()[1].device, events[0].device) << "the slowed device leaves";
    // A latency of 0 wraps nothing: WithLatency hands back the device it was given.
    EXPECT_EQ(sim::cli::WithLatency(projector.Device(), 0), projector.Device());
}

// A transaction's time counts from its request's arrival, as on a cable: the time the
// simulator spent handing the request over is part of it, not added to it. Only the
// serving thread's next transaction uses the arrival.
TEST(Latency, CountsFromTheRequestsArrival) {
    plat::SetClockSpeed(100.0);
    sim::ProjectorConfig config;
    sim::Projector projector(config);
    simtest::RecordingPort port;
    projector.PlugInto(port);
    // 100,000,000 microseconds is 100 s of clock time, one real second at speed 100, per write and
    // per read.
    const auto cable = sim::cli::WithLatency(projector.Device(), 100000000);  // 1 s real
    const auto start = std::chrono::steady_clock::now();
    // The arrival is dated one second back, so the write's second has already passed and only the
    // read's second remains: between 1 and 2 s in all.
    sim::cli::RequestArrived(start - std::chrono::seconds(1));
    const auto answer = simtest::Transact(*cable, simtest::StatusQuery());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(answer.status, drv::kSuccess);
    EXPECT_GE(took, std::chrono::seconds(1)) << "the read's own second";
    EXPECT_LT(took, std::chrono::seconds(2)) << "the write's second had passed on arrival";
    projector.Unplug();
}

}  // namespace
