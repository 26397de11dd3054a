/*
 * Sets up the link that the projector commands share. It names the window's configuration and log
 * files, adds the simulator and real-USB buses once per process, and opens the link on them with
 * its message boxes turned into notes. Devices the real bus refuses are collected from the bus
 * thread into a list that lives for the process. After the wait for an attach, that list decides
 * between no projector and an inaccessible one. OpenOneProjector chains opening, waiting and
 * RefuseToGuess, each throwing a Failure that ends the command.
 */
#include "cli/ProjectorWait.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/Output.h"
#include "link/UsbConfig.h"
#include "link/UsbConnection.h"
#include "log/Myini.h"
#include "platform/drv/Bus.h"
#include "platform/drv/DeviceChoice.h"
#include "platform/drv/LibusbBus.h"
#include "platform/drv/SocketBus.h"
#include "platform/vcl/core/MessageBox.h"
#include "platform/vcl/core/Paths.h"

namespace cli {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);
// Devices a bus reports together arrive one after another: the ones that come within
// this time of the first count as present with it.
constexpr auto kSettleTime = std::chrono::milliseconds(250);

class Refusals {
  public:
    // Add runs on the bus thread, so both members take the same mutex; Lines returns a copy made
    // under the lock.
    void Add(const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Lives as long as the driver core that calls it from the bus thread: for the process.
Refusals& TheRefusals() {
    // Allocated and never freed, so no destructor runs at exit while the bus thread could still
    // call Add.
    static auto* refusals = new Refusals;
    return *refusals;
}

// The link's message boxes as notes: nobody is there to click them.
class NoteBoxes final : public vcl::MessageBoxBackend {
  public:
    explicit NoteBoxes(const Output& output) : output_(output) {}
    // Each box is written as one note of caption and text and answered with idOK, so the link goes
    // on as if it had been clicked.
    int Show(const vcl::MessageRecord& box) override {
        output_.Note(box.caption + ": " + box.text);
        return vcl::idOK;
    }

  private:
    Output output_;
};

}  // namespace

void UseWindowConfiguration() {
    // The window's file, looked for in the window's places beside this program.
    lnk::SetUsbConfigName("ostrel");
    // And the jobs go into the window's process log.
    processlog::SetProcessLogName("ostrel");
}

std::string ConfigurationPath() {
    return lnk::UsbConfigPath();
}

void StartBuses() {
    // The lambda initialising this static runs only once, even with concurrent calls. The socket
    // bus is added before the libusb one, which watches only kProjectorVendor devices.
    static const bool started = [] {
        drv::AddBus(std::make_unique<drv::SocketBus>());
        drv::AddBus(std::make_unique<drv::LibusbBus>(
            std::vector<uint16_t>{drv::LibusbBus::kProjectorVendor},
            [](const std::string& line) { TheRefusals().Add(line); }));
        return true;
    }();
    (void)started;
}

std::vector<std::string> RefusedDevices() {
    return TheRefusals().Lines();
}

Presence Decide(bool attached, const std::vector<std::string>& refusals) {
    // Attached wins even when refusals were collected: one device refused and another attached
    // gives Attached.
    if (attached) {
        return Presence::Attached;
    }
    return refusals.empty() ? Presence::Absent : Presence::Inaccessible;
}

Failure AbsenceFailure(Presence presence, const std::vector<std::string>& refusals) {
    if (presence == Presence::Inaccessible) {
        // The refusal lines are joined by newlines, with no trailing one; any other presence gives
        // the no-projector failure.
        std::string text;
        for (const std::string& line : refusals) {
            text += (text.empty() ? "" : "\n") + line;
        }
        return Failure(ExitCode::NotAccessible, text);
    }
    return Failure(ExitCode::NoProjector, "no projector attached");
}

void OpenLink(const Output& output) {
    const std::string path = ConfigurationPath();
    // The file is checked before anything is started, so a missing file leaves no buses or boxes
    // behind.
    if (!vcl::FileExists(path)) {
        throw Failure(ExitCode::NoProjector,
                      "No INI file found! USB will not work! (looked for " + path + ")");
    }
    // The backend is installed only on the first call, with that call's output; later calls keep
    // it.
    static NoteBoxes* boxes = nullptr;
    if (boxes == nullptr) {
        boxes = new NoteBoxes(output);
        vcl::SetMessageBoxBackend(boxes);
    }
    StartBuses();
    if (!lnk::myUSBopen()) {
        throw Failure(ExitCode::NoProjector, "the USB connection could not be started");
    }
}

Presence WaitForProjector(double seconds) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(seconds));
    while (!lnk::attached.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kPollInterval);
    }
    // The flag is read once more after the loop, so an attach right at the deadline still counts.
    return Decide(lnk::attached.load(), RefusedDevices());
}

std::vector<std::string> PresentPorts() {
    std::vector<std::string> ports;
    for (const drv::PresentDevice& device : drv::PresentDevices()) {
        ports.push_back(device.portPath.empty() ? "-" : device.portPath);
    }
    return ports;
}

void RefuseToGuess() {
    // A projector chosen by --device or --serial needs no guess.
    if (!drv::ChosenDevice().Any()) {
        return;
    }
    // The pause lets devices reported together with the first appear, so two projectors plugged in
    // together are both counted.
    std::this_thread::sleep_for(kSettleTime);
    const std::vector<drv::PresentDevice> present = drv::PresentDevices();
    if (present.size() < 2) {
        return;
    }
    std::string text = std::to_string(present.size()) +
                       " projectors are attached; choose one with --device PORT or --serial TEXT:";
    // Each device is listed with its port and serial, "-" for either one when it is empty.
    for (const drv::PresentDevice& device : present) {
        text += "\n  " + (device.portPath.empty() ? std::string("-") : device.portPath) + "  " +
                (device.serial.empty() ? "-" : device.serial);
    }
    throw Failure(ExitCode::Usage, text);
}

void OpenOneProjector(const Output& output, double seconds) {
    OpenLink(output);
    const Presence presence = WaitForProjector(seconds);
    if (presence != Presence::Attached) {
        throw AbsenceFailure(presence, RefusedDevices());
    }
    // Runs only after a projector has attached, when PresentDevices has something to count.
    RefuseToGuess();
}

void CloseLink() {
    lnk::MyUSBclose();
}

}  // namespace cli
