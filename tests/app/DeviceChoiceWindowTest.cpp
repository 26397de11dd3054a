// Ostrel's window started with --device among several projectors: it attaches, queries
// and switches only the projector at the chosen port, and its caption says which one.
#include <array>
#include <sstream>

#include <signal.h>

#include "app/shell/ProgramOptions.h"
#include "platform/drv/DeviceChoice.h"
#include "platform/drv/DriverCore.h"
#include "platform/drv/SocketBus.h"
#include "tests/app/ChildProcess.h"
#include "tests/app/OstrelFixture.h"

namespace apptest {
namespace {

const std::string kCaption = "Projector Ostrel     Release: 5.2  Revision: 1.24H3 ";

class ChosenWindow : public OstrelWindow {
  protected:
    void TearDown() override {
        for (auto& projector : projectors_) {
            projector.reset();
        }
        drv::ChooseDevice({});  // process-wide: never left to the next test
        OstrelWindow::TearDown();
    }

    // The command line as the program reads it, up to the point where it opens its window.
    void Start(std::vector<const char*> argv) {
        argv.insert(argv.begin(), "ostrel");
        shell::ProgramOptions options("ostrel", "Test summary.");
        std::ostringstream out;
        std::ostringstream errors;
        ASSERT_EQ(options.Parse(static_cast<int>(argv.size()), argv.data(), out, errors),
                  std::nullopt);
        ASSERT_EQ(options.Begin(errors), std::nullopt) << errors.str();
    }

    // Three projectors in their normal mode at sim-1, sim-2 and sim-3.
    void PlugThree() {
        for (size_t i = 0; i < projectors_.size(); ++i) {
            sim::ProjectorConfig config;
            config.identity.portPath = "sim-" + std::to_string(i + 1);
            config.identity.serial = "SER-" + std::to_string(i + 1);
            projectors_[i] = std::make_unique<sim::Projector>(config);
            projectors_[i]->PlugInto(drv::TheVirtualBus());
        }
    }

    std::array<std::unique_ptr<sim::Projector>, 3> projectors_;
};

TEST_F(ChosenWindow, WithoutAChoiceTheCaptionIsAsEver) {
    Start({});
    EXPECT_EQ(Open().Caption(), kCaption);
}

TEST_F(ChosenWindow, TheCaptionNamesTheChoice) {
    Start({"--device", "1-4.2"});
    EXPECT_EQ(Open().Caption(), kCaption + "[1-4.2]");
}

TEST_F(ChosenWindow, AWindowWithADeviceSeesOnlyItsProjectorInBothModes) {
    Start({"--device", "sim-2"});
    ostrel::TFormOstrel& form = Open();
    EXPECT_EQ(form.Caption(), kCaption + "[sim-2]");
    PlugThree();
    WaitForAttach(sim::Mode::Application);
    Tick();
    EXPECT_EQ(lnk::AttachedStrings().location, "sim-2");
    EXPECT_EQ(drv::DriverCore::Instance().DeviceIds().size(), 1u) << "the others stay free";

    form.btnEnterBootLoader->Click();
    WaitForAttach(sim::Mode::Bootloader);
    Tick();
    EXPECT_EQ(form.lblSerial->Caption(), "Serial:(0x3)SER-2");
    EXPECT_EQ(lnk::AttachedStrings().location, "sim-2");
    EXPECT_EQ(drv::DriverCore::Instance().DeviceIds().size(), 1u);
    EXPECT_EQ(projectors_[1]->CurrentMode(), sim::Mode::Bootloader);
    for (const size_t other : {0u, 2u}) {
        EXPECT_TRUE(Commands(*projectors_[other]).empty()) << "projector " << other + 1;
        EXPECT_EQ(projectors_[other]->CurrentMode(), sim::Mode::Application);
    }
}

// Several projectors and none chosen: the window says which one it works with, in its
// caption and in its boxes' captions, with the serial once the projector named it.
TEST_F(ChosenWindow, AmongSeveralTheWindowNamesItsProjector) {
    Start({});
    ostrel::TFormOstrel& form = Open();
    PlugThree();
    ASSERT_TRUE(WaitUntil([] { return drv::PresentDevices().size() == 3; }));
    ASSERT_TRUE(WaitUntil([] { return lnk::AttachedStrings().location == "sim-3"; }));
    Tick();
    EXPECT_EQ(form.Caption(), kCaption + "[sim-3]");
    form.btnUSBopenClick(&form);  // the link is open already: a box says so
    ASSERT_FALSE(boxes_.Boxes().empty());
    EXPECT_EQ(boxes_.Boxes().back().caption, "myUSBopen [sim-3]");

    form.btnEnterBootLoader->Click();
    WaitForAttach(sim::Mode::Bootloader);
    Tick();
    EXPECT_EQ(form.Caption(), kCaption + "[sim-3 serial SER-3]");
    form.btnExitBL->Click();
    WaitForAttach(sim::Mode::Application);
    Tick();
    EXPECT_EQ(form.Caption(), kCaption + "[sim-3 serial SER-3]") << "still the same projector";
    boxes_.Clear();
    vcl::MessageBox("Text.", "Warning");
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Warning [sim-3 serial SER-3]");
}

TEST_F(ChosenWindow, WithOneProjectorNothingIsAddedToCaptions) {
    Start({});
    ostrel::TFormOstrel& form = Open();
    Plug();
    Tick();
    EXPECT_EQ(form.Caption(), kCaption);
    vcl::MessageBox("Text.", "Warning");
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Warning");
}

// Two programs on one ostrel-sim with two projectors: this window with --device sim-1,
// and the ostrel program with --device sim-2 beside it. Each works with its own projector
// all the way, its mode switch included; neither takes the other's.
TEST_F(ChosenWindow, TwoProgramsWithTheirOwnDeviceShareOneSimulator) {
    const std::string socket = (folder_ / "sim.sock").string();
    static const bool added = [&socket] {
        drv::AddBus(std::make_unique<drv::SocketBus>(socket));
        return true;
    }();
    ASSERT_TRUE(added) << "one socket bus per test program";
    const std::string simOutput = (folder_ / "ostrel-sim.out").string();
    Child simulator({OSTREL_SIM_PROGRAM, "--count", "2", "--latency-us", "0", "--fast", "100",
                     "--socket", socket},
                    simOutput);
    ASSERT_TRUE(simulator.Spawned());

    Start({"--device", "sim-1"});
    ostrel::TFormOstrel& form = Open();
    ::setenv("OSTREL_SIM_SOCKET", socket.c_str(), 1);
    Child other({OSTREL_PROGRAM, "-platform", "offscreen", "--device", "sim-2"},
                (folder_ / "ostrel.out").string());
    ::unsetenv("OSTREL_SIM_SOCKET");
    ASSERT_TRUE(other.Spawned());

    WaitForAttach(sim::Mode::Application);
    Tick();
    EXPECT_EQ(lnk::AttachedStrings().location, "sim-1");
    // The other program reads its projector's information once it is attached.
    EXPECT_TRUE(WaitUntil(
        [&] { return Contents(simOutput).find("#2 ReadResolution") != std::string::npos; },
        std::chrono::seconds(60)))
        << Contents(simOutput);
    form.btnEnterBootLoader->Click();
    WaitForAttach(sim::Mode::Bootloader);
    Tick();
    EXPECT_EQ(form.lblSerial->Caption(), "Serial:(0x3)SIM-000001");
    EXPECT_EQ(lnk::ReadStatus(), lnk::kBootloaderReady) << "still ours after the switch";
    EXPECT_EQ(drv::DriverCore::Instance().DeviceIds().size(), 1u);

    other.Signal(SIGTERM);
    other.Wait();
    simulator.Signal(SIGTERM);
    EXPECT_EQ(simulator.Wait(), 0);
    const std::string lines = Contents(simOutput);
    EXPECT_NE(lines.find("#1 EnterBootloader\n"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("#2 EnterBootloader"), std::string::npos) << lines;
}

}  // namespace
}  // namespace apptest
