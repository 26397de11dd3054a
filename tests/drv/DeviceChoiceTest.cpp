// Port paths and the choice of one device: which arrivals a process takes, the port
// path in the information block, and devices of other processes left untouched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/drv/DeviceChoice.h"
#include "platform/drv/DriverCore.h"
#include "platform/drv/PortPath.h"
#include "platform/drv/VirtualBus.h"
#include "tests/drv/FakeDevice.h"
#include "usb/Wdu.h"

namespace {

// Bus and ports are joined as bus-port.port.port. With no ports, the name becomes usb followed by
// the bus number.
TEST(PortPath, NamesDevicesAsTheKernelDoes) {
    const struct {
        uint8_t bus;
        std::vector<uint8_t> ports;
        const char* path;
    } cases[] = {
        {1, {}, "usb1"},
        {1, {4}, "1-4"},
        {3, {1, 4, 2}, "3-1.4.2"},
        {12, {10, 7}, "12-10.7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(drv::UsbPortPath(c.bus, c.ports), c.path);
    }
}

// SysfsSerial reads root/portPath/serial without its trailing newline. A missing folder, a missing
// file, an empty path or a path that climbs out of root all give an empty string. The folder name
// carries the process id so that parallel runs do not collide. The serial-outside file really
// exists beside root, so its refusal comes from the path check and not from a missing file.
TEST(PortPath, ReadsTheSerialTheKernelKeptAndNothingOutsideItsFolder) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("portpath-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "1-4.2");
    std::ofstream(root / "1-4.2" / "serial") << "SN-0042\n";
    std::filesystem::create_directories(root / "1-5");  // a device without a serial
    std::filesystem::create_directories(root.parent_path() / "serial-outside");
    std::ofstream(root.parent_path() / "serial-outside" / "serial") << "NOT-MINE\n";

    EXPECT_EQ(drv::SysfsSerial("1-4.2", root.string()), "SN-0042");
    EXPECT_EQ(drv::SysfsSerial("1-5", root.string()), "");
    EXPECT_EQ(drv::SysfsSerial("9-9", root.string()), "");
    EXPECT_EQ(drv::SysfsSerial("../serial-outside", root.string()), "");
    EXPECT_EQ(drv::SysfsSerial("", root.string()), "");
    std::filesystem::remove_all(root);
    std::filesystem::remove_all(root.parent_path() / "serial-outside");
}

// One arrival after another under one choice; `wanted` is the verdict for each.
struct Arrival {
    const char* portPath;
    const char* serial;
    bool wanted;
};

// Verdicts depend on earlier arrivals. Under a serial choice, the chooser remembers the port where
// that serial was last seen and takes arrivals without a serial there. Another serial at that
// port, or the serial turning up elsewhere, changes this. For example, SN-A at 1-2 and then a
// blank at 1-2 is taken, but a blank at 1-3 is not. A port choice matches exactly, so 1-2.1 is
// refused.
TEST(DeviceChooser, TakesOnlyTheChosenProjectorInBothOfItsModes) {
    const struct {
        const char* name;
        drv::DeviceChoice choice;
        std::vector<Arrival> arrivals;
    } cases[] = {
        {"no choice takes everything", {}, {{"1-1", "", true}, {"1-2", "SN-B", true}}},
        {"by port, whatever the serial",
         {"1-2", ""},
         {{"1-1", "SN-A", false}, {"1-2", "", true}, {"1-2", "SN-B", true}, {"1-2.1", "", false}}},
        {"by serial: its normal mode is unknown until its bootloader was seen",
         {"", "SN-A"},
         {{"1-2", "", false},
          {"1-2", "SN-A", true},
          {"1-2", "", true},
          {"1-3", "", false},
          {"1-3", "SN-B", false}}},
        {"by serial: another projector at that port ends it",
         {"", "SN-A"},
         {{"1-2", "SN-A", true}, {"1-2", "SN-B", false}, {"1-2", "", false}}},
        {"by serial: the projector moved to another port",
         {"", "SN-A"},
         {{"1-2", "SN-A", true}, {"1-4", "SN-A", true}, {"1-4", "", true}, {"1-2", "", false}}},
        {"port and serial both",
         {"1-2", "SN-A"},
         {{"1-3", "SN-A", false}, {"1-2", "SN-B", false}, {"1-2", "SN-A", true}}},
    };
    for (const auto& c : cases) {
        // A fresh chooser for each case keeps the memory of one case out of the next.
        drv::DeviceChooser chooser;
        chooser.Choose(c.choice);
        for (size_t i = 0; i < c.arrivals.size(); ++i) {
            const Arrival& a = c.arrivals[i];
            EXPECT_EQ(chooser.Wants(a.portPath, a.serial), a.wanted)
                << c.name << ", arrival " << i << " at " << a.portPath;
        }
    }
}

class ChosenDeviceTest : public ::testing::Test {
  protected:
    // Speeding the clock shortens the driver's waits. The bus is emptied first because it is
    // shared by every test.
    void SetUp() override {
        plat::SetClockSpeed(100.0);
        drv::TheVirtualBus().UnplugAll();
        handle_ = drv::DrvOpen();
        ASSERT_NE(handle_, drv::kNoHandle);
    }
    void TearDown() override {
        drv::TheVirtualBus().UnplugAll();
        // Clears the process-wide choice, so later tests take every device again.
        drv::ChooseDevice({});
        drv::DrvClose(handle_);
    }

    // Builds a device with interfaces 0 and 1, one alternate setting each, so every plugged device
    // yields two ids.
    static std::shared_ptr<drvtest::FakeDevice> At(const char* portPath, const char* serial) {
        auto device = std::make_shared<drvtest::FakeDevice>(
            0x1501, 0x7616, std::vector<drvtest::FakeInterface>{{0, 1}, {1, 1}});
        device->Place(portPath, serial);
        return device;
    }

    // The first DrvGetDeviceData call, with a null buffer, only reports the needed size. The
    // second fills the buffer. Using max_align_t storage keeps the block's structures aligned, and
    // the +1 rounds the element count up.
    std::string PortPathOf(uint32_t dwUniqueID) {
        drv::DeviceDataRecord data{dwUniqueID, 0, nullptr, 0, 0};
        EXPECT_EQ(drv::DrvCall(drv::DrvGetDeviceData, handle_, &data, sizeof data, false), 0u);
        std::vector<std::max_align_t> block(data.size / sizeof(std::max_align_t) + 1);
        data.buffer = block.data();
        EXPECT_EQ(drv::DrvCall(drv::DrvGetDeviceData, handle_, &data, sizeof data, false), 0u);
        // portPath points inside the block, so it is copied into the returned string before the
        // vector is freed.
        return static_cast<const usb::DeviceInfo*>(data.buffer)->portPath;
    }

    drv::Handle handle_ = drv::kNoHandle;
};

// Each interface gets its own id but carries its device's port path, while PresentDevices lists
// each device once.
TEST_F(ChosenDeviceTest, EveryInterfaceCarriesItsDevicesPortPath) {
    auto device = At("2-1.3", "");
    drv::TheVirtualBus().Plug(device);
    const auto ids = drv::DriverCore::Instance().DeviceIds();
    ASSERT_EQ(ids.size(), 2u);
    for (const uint32_t id : ids) {
        EXPECT_EQ(PortPathOf(id), "2-1.3");
    }
    auto other = At("2-2", "SN-7");
    drv::TheVirtualBus().Plug(other);
    const auto present = drv::PresentDevices();
    ASSERT_EQ(present.size(), 2u) << "one entry per device, not per interface";
    EXPECT_EQ(present[0].portPath, "2-1.3");
    EXPECT_EQ(present[1].portPath, "2-2");
    EXPECT_EQ(present[1].serial, "SN-7");
    EXPECT_EQ(present[1].productId, 0x7616);
}

TEST_F(ChosenDeviceTest, OnlyTheChosenDeviceIsAttachedAndTheOthersAreNeverTouched) {
    drv::ChooseDevice(drv::DeviceChoice::AtPort("sim-2"));
    auto first = At("sim-1", "SN-1");
    auto second = At("sim-2", "SN-2");
    auto third = At("sim-3", "SN-3");
    for (const auto& device : {first, second, third}) {
        drv::TheVirtualBus().Plug(device);
    }
    const auto ids = drv::DriverCore::Instance().DeviceIds();
    ASSERT_EQ(ids.size(), 2u) << "the two interfaces of sim-2 only";
    for (const uint32_t id : ids) {
        EXPECT_EQ(PortPathOf(id), "sim-2");
    }
    // Devices at ports other than the chosen one must not have their descriptors read at all.
    EXPECT_EQ(first->DescriptorReads(), 0) << "another process's device is not even read";
    EXPECT_EQ(third->DescriptorReads(), 0);

    // The chosen device leaving and coming back in its other mode is taken again.
    drv::TheVirtualBus().Unplug(second);
    EXPECT_TRUE(drv::DriverCore::Instance().DeviceIds().empty());
    auto secondAgain = At("sim-2", "");
    drv::TheVirtualBus().Plug(secondAgain);
    EXPECT_EQ(drv::DriverCore::Instance().DeviceIds().size(), 2u);
}

}  // namespace
