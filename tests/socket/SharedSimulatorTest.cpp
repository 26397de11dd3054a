// Several programs on one simulator, each with the projector it uses: a projector held
// by one program stays its own across its mode switches (it leaves and comes back at
// the same port), and a projector at another port is another program's to use.
#include <memory>
#include <string>

#include "platform/clock/Clock.h"
#include "platform/drv/DrvStatus.h"
#include "platform/drv/SocketBus.h"
#include "sim/Projector.h"
#include "sim/cli/SocketServer.h"
#include "tests/socket/SocketFixture.h"

namespace socktest {
namespace {

// One program's view of the simulator: its own connection and the devices it hears of.
struct Program {
    explicit Program(const std::string& path) : bus(path) { bus.Start(listener); }
    ~Program() { bus.Stop(); }

    // The device this program hears of at `portPath` now (null when none).
    std::shared_ptr<drv::BusDevice> At(const std::string& portPath) const {
        for (const auto& device : listener.Present()) {
            if (device->PortPath() == portPath) {
                return device;
            }
        }
        return nullptr;
    }
    // Asks for the device at `portPath` the way a driver claims it.
    uint32_t Claim(const std::string& portPath) const {
        const auto device = At(portPath);
        return device ? device->SetInterface(0, 0) : drv::kDeviceNotFound;
    }

    RecordingListener listener;
    drv::SocketBus bus;
};

class SharedSimulator : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::SetClockSpeed(100.0);
        std::string error;
        ASSERT_TRUE(server_.Start(error)) << error;
        for (int i = 0; i < 2; ++i) {
            sim::ProjectorConfig config;
            config.identity.portPath = "sim-" + std::to_string(i + 1);
            config.identity.serial = "SER-" + std::to_string(i + 1);
            projectors_[i] = std::make_unique<sim::Projector>(config);
            projectors_[i]->PlugInto(server_);
        }
    }
    void TearDown() override {
        for (auto& projector : projectors_) {
            projector.reset();
        }
        server_.Stop();
    }

    // Restarts the projector at sim-N into `mode` and waits until both programs hear of
    // it there in that mode.
    void Switch(int n, sim::Mode mode, const Program& a, const Program& b) {
        projectors_[n - 1]->Restart(mode);
        ASSERT_TRUE(projectors_[n - 1]->WaitForAttach(mode, 10000));
        const std::string port = "sim-" + std::to_string(n);
        const bool bootloader = mode == sim::Mode::Bootloader;
        for (const Program* program : {&a, &b}) {
            ASSERT_TRUE(WaitUntil([&] {
                const auto device = program->At(port);
                return device && device->SerialNumber().empty() != bootloader;
            })) << port;
        }
    }

    TempFolder folder_;
    std::string path_ = folder_ / "sim.sock";
    sim::cli::SocketServer server_{path_};
    std::unique_ptr<sim::Projector> projectors_[2];
};

TEST_F(SharedSimulator, EachProgramUsesItsOwnProjectorAndKeepsItAcrossModeSwitches) {
    Program first(path_);
    Program second(path_);
    ASSERT_TRUE(WaitUntil([&] { return first.At("sim-2") && second.At("sim-2"); }));
    EXPECT_EQ(first.Claim("sim-1"), drv::kSuccess);
    EXPECT_EQ(second.Claim("sim-2"), drv::kSuccess);
    EXPECT_EQ(second.Claim("sim-1"), drv::kTryAgain) << "taken";
    EXPECT_EQ(first.Claim("sim-2"), drv::kTryAgain) << "taken";

    // Each projector goes to its bootloader and back; in between, the other program asks
    // for it first: still taken, and still its holder's.
    for (const sim::Mode mode : {sim::Mode::Bootloader, sim::Mode::Application}) {
        SCOPED_TRACE(sim::ModeName(mode));
        Switch(1, mode, first, second);
        Switch(2, mode, first, second);
        EXPECT_EQ(second.Claim("sim-1"), drv::kTryAgain);
        EXPECT_EQ(first.Claim("sim-2"), drv::kTryAgain);
        EXPECT_EQ(first.Claim("sim-1"), drv::kSuccess);
        EXPECT_EQ(second.Claim("sim-2"), drv::kSuccess);
    }
}

TEST_F(SharedSimulator, AProgramThatLeavesLetsGoOfItsPortForTheNext) {
    auto first = std::make_unique<Program>(path_);
    Program second(path_);
    ASSERT_TRUE(WaitUntil([&] { return first->At("sim-1") && second.At("sim-1"); }));
    EXPECT_EQ(first->Claim("sim-1"), drv::kSuccess);
    first.reset();
    ASSERT_TRUE(WaitUntil([&] { return server_.Drivers() == 1; }));
    EXPECT_EQ(second.Claim("sim-1"), drv::kSuccess);

    // The port is the new holder's now, across a mode switch too.
    Program third(path_);
    ASSERT_TRUE(WaitUntil([&] { return third.At("sim-1") != nullptr; }));
    Switch(1, sim::Mode::Bootloader, second, third);
    EXPECT_EQ(third.Claim("sim-1"), drv::kTryAgain);
    EXPECT_EQ(second.Claim("sim-1"), drv::kSuccess);
}

}  // namespace
}  // namespace socktest
