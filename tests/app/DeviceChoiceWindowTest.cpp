// Ostrel's window started with --device among several projectors: it attaches, queries
// and switches only the projector at the chosen port, and its caption says which one.
#include <array>
#include <sstream>

#include "app/shell/ProgramOptions.h"
#include "platform/drv/DeviceChoice.h"
#include "platform/drv/DriverCore.h"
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

}  // namespace
}  // namespace apptest
