// Ostrel's window, offscreen, flashing one firmware image inside the kernel test's
// guest: the projector is `ostrel-sim --gadget` on dummy_hcd, reached through the libusb
// bus, libusb, usbfs and the kernel's host controller driver, as on a user's machine.
// The image is written where OSTREL_KERNEL_IMAGE says, so that the host side of the test
// can compare the projector's flash with it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <regex>

#include "platform/drv/LibusbBus.h"
#include "tests/app/JobFixture.h"

namespace {

// The window tests' clock runs fast; here the transfers cross a kernel under emulation
// and their time-outs must be the real ones.
class RealTime final : public ::testing::Environment {
  public:
    void SetUp() override { plat::SetClockSpeed(1.0); }
};

// In this order: the application's set-up sets the fast clock, real time comes after it.
[[maybe_unused]] auto* const application =
    ::testing::AddGlobalTestEnvironment(new apptest::ApplicationEnvironment);
[[maybe_unused]] auto* const realTime = ::testing::AddGlobalTestEnvironment(new RealTime);

class KernelWindowJob : public apptest::JobWindow {};

TEST_F(KernelWindowJob, FirmwareImageEndsVerified) {
    const char* imagePath = std::getenv("OSTREL_KERNEL_IMAGE");
    ASSERT_NE(imagePath, nullptr) << "OSTREL_KERNEL_IMAGE names the image to write";
    firmware::SampleImageSpec spec;
    spec.size = 0x8000;
    const std::vector<uint8_t> image = firmware::MakeSampleImage(spec);
    std::ofstream(imagePath, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));

    drv::AddBus(std::make_unique<drv::LibusbBus>());  // before the window opens the driver
    OpenBoth();
    ASSERT_TRUE(apptest::PumpUntil([] { return lnk::attached.load(); }, 30000))
        << "no projector on USB";
    Tick();
    ostrel::FormOstrel->CheckBoxSkipBoot->SetChecked(false);
    ostrel::FormOstrel->cbReset->SetChecked(true);
    Choose(imagePath);
    ASSERT_TRUE(ostrel::FormOstrel->btnFlash->Enabled());
    ASSERT_TRUE(RunJob(240000)) << "state " << static_cast<int>(ostrel::FlashJob.state)
                                << " status " << LoggedStatus() << " boxes "
                                << ::testing::PrintToString(Captions());
    std::cout << "status: " << LoggedStatus() << "\n"
              << ostrel::FormOstrel->lblCheckSum->Caption() << "\n";
    EXPECT_TRUE(std::regex_match(
        LoggedStatus(), std::regex("Update Completed!   Checksum:0x[0-9A-F]{8} Verified!")))
        << LoggedStatus();
    // The reset: the projector comes back in its normal mode.
    EXPECT_TRUE(
        apptest::PumpUntil([] { return lnk::attached.load() && !lnk::ostrelMode.load(); }, 30000));
}

}  // namespace
