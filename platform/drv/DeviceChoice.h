#pragma once
// The projector a program chose to own: by port path, by serial-number string, or both.
// With a choice made, the driver attaches only the device that fits it and leaves every
// other device alone (the libusb bus does not even open them), so that another program
// can own those.
//
// Programs set it once, from their command line, before they first open the driver:
//
//   drv::ChooseDevice(drv::DeviceChoice::AtPort("1-4.2"));        // --device 1-4.2
//   drv::ChooseDevice(drv::DeviceChoice::WithSerial("SN-0042"));  // --serial SN-0042
//
// A choice made after the buses started applies to devices that arrive from then on.
//
// The projector names its serial-number string only in its bootloader; in its normal
// mode a bus knows no serial for it. So a serial choice takes the device whose serial
// fits, and from then on also the serial-less device at the port where that one was
// seen: the same projector in its other mode. A serial-less device at any other port is
// left alone, as is any device whose serial is known and differs.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace drv {

struct DeviceChoice {
    std::string portPath;  // empty: any port
    std::string serial;    // empty: any serial

    static DeviceChoice AtPort(std::string path) { return {std::move(path), {}}; }
    static DeviceChoice WithSerial(std::string text) { return {{}, std::move(text)}; }

    bool Any() const { return portPath.empty() && serial.empty(); }
    // Whether a device with this port path fits; a serial choice alone fits every path.
    bool FitsPortPath(const std::string& path) const {
        return portPath.empty() || portPath == path;
    }
};

// The choice with what it learnt: the port where the chosen serial was last seen.
class DeviceChooser {
  public:
    void Choose(const DeviceChoice& choice);
    DeviceChoice Choice() const;
    // Whether the device at `portPath` with `serial` (empty: not known) is this
    // process's to attach.
    bool Wants(const std::string& portPath, const std::string& serial);

  private:
    mutable std::mutex mutex_;
    DeviceChoice choice_;
    std::string serialSeenAt_;  // port path; empty: not seen yet
};

// Sets the process-wide choice (an empty one takes every device again).
void ChooseDevice(const DeviceChoice& choice);
DeviceChoice ChosenDevice();
// One device the driver has attached (all of its interfaces together), for listing the
// projectors a user may choose from.
struct PresentDevice {
    std::string portPath;
    std::string serial;  // as the bus knows it; empty in the projector's normal mode
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint8_t serialNumberIndex = 0;  // iSerialNumber: 3 in the projector's bootloader
    // Its last request was refused as a claimed USB interface is: another program holds it.
    bool taken = false;
};
// The devices attached now, in the order they arrived (opens the driver, which starts
// its buses, if nothing has yet).
std::vector<PresentDevice> PresentDevices();

// The devices the choice left alone (port path and serial as the bus knows them), to tell
// a user what is there instead. Buses that decide before they report a device (libusb)
// do not list theirs.
std::vector<PresentDevice> PassedOverDevices();

// Whether the device at `portPath` with `serial` (empty: not known) fits the choice;
// for buses that decide before they open a device.
bool DeviceWanted(const std::string& portPath, const std::string& serial);

}  // namespace drv
