#include "sim/gadget/GadgetPort.h"

#include <fcntl.h>
#include <linux/usb/functionfs.h>
#include <poll.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/drv/DrvStatus.h"
#include "sim/Descriptors.h"
#include "sim/gadget/FunctionFsDescriptors.h"
#include "sim/gadget/SysFiles.h"

namespace sim::gadget {
namespace {

constexpr uint32_t kMaxPacket = 64;      // the projector is a full-speed device
constexpr uint32_t kAnswerPollMs = 100;  // how long the IN pump waits for an answer
constexpr auto kRetryPause = std::chrono::milliseconds(10);
// How long a leaving projector lets the host fetch the answer already queued on its IN
// endpoint (the acknowledgement of the switch to the bootloader) before it disconnects.
constexpr auto kAnswerGrace = std::chrono::milliseconds(2000);

std::string Hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value & 0xFFFF);
    return text;
}

unsigned Word(const std::vector<uint8_t>& d, size_t at) {
    return static_cast<unsigned>(d[at] | (d[at + 1] << 8));
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A string descriptor of the device, as UTF-8 for configfs; empty when it has none.
std::string ReadString(drv::BusDevice& device, uint8_t index) {
    uint8_t buffer[255] = {};
    const uint8_t setup[8] = {0x80, 0x06, index, 0x03, 0x09, 0x04, sizeof buffer, 0};
    uint32_t done = 0;
    if (device.Transfer(0, 0, true, buffer, sizeof buffer, &done, setup, 1000) != drv::kSuccess ||
        done < 2) {
        return {};
    }
    std::string text;
    const size_t end = std::min<size_t>(done, buffer[0]);
    for (size_t at = 2; at + 1 < end; at += 2) {
        char32_t unit = buffer[at] | (buffer[at + 1] << 8);
        if (unit >= 0xD800 && unit < 0xDC00 && at + 3 < end) {
            const char32_t low = buffer[at + 2] | (buffer[at + 3] << 8);
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            at += 2;
        }
        AppendUtf8(text, unit);
    }
    return text;
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes, const std::string& what,
              std::string& error) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written != static_cast<ssize_t>(bytes.size())) {
        error = "FunctionFS refused the " + what + ": " +
                (written < 0 ? std::strerror(errno) : "short write");
        return false;
    }
    return true;
}

}  // namespace

GadgetPort::GadgetPort(std::string configfsRoot, std::string name, std::string udc, Say say)
    : gadgetDir_(configfsRoot + "/usb_gadget/" + name),
      name_(std::move(name)),
      udc_(std::move(udc)),
      mountDir_("/run/ostrel-sim/" + name_),
      say_(std::move(say)),
      // dummy_hcd's controller offers a fixed list of endpoints and gives them out in
      // list order: bulk OUT endpoints 2, 7 and 12 come before bulk OUT endpoint 1. Three
      // spare OUT endpoints asked for first take them, so that the projector's OUT
      // endpoint is 0x01 as on the real device. (FunctionFS's virtual addresses would
      // hide them, but the kernel then finds no descriptor for the endpoint when the
      // host configures the device.) Other controllers number their endpoints in the
      // order asked for and need none.
      spareOutEndpoints_(udc_.rfind("dummy_udc", 0) == 0 ? 3 : 0) {}

GadgetPort::~GadgetPort() {
    Remove();
}

bool GadgetPort::Create(std::string& error) {
    if (!MakeDirectory(gadgetDir_, error)) {
        return false;
    }
    created_ = true;
    const std::string function = gadgetDir_ + "/functions/ffs." + name_;
    if (!MakeDirectory(function, error)) {
        error += " (FunctionFS is missing: load the usb_f_fs module)";
        return false;
    }
    const std::string config = gadgetDir_ + "/configs/c.1";
    if (!MakeDirectory(config, error) ||
        !WriteAttribute(config + "/bmAttributes", "0xc0", error) ||  // self-powered
        !WriteAttribute(config + "/MaxPower", "100", error) ||
        !WriteAttribute(gadgetDir_ + "/max_speed", "full-speed", error)) {
        return false;
    }
    const std::string link = config + "/ffs." + name_;
    if (!Exists(link) && ::symlink(function.c_str(), link.c_str()) != 0) {
        error = "cannot link " + function + " into " + config + ": " + std::strerror(errno);
        return false;
    }
    if (!MakeDirectory("/run/ostrel-sim", error) || !MakeDirectory(mountDir_, error)) {
        return false;
    }
    if (::mount(name_.c_str(), mountDir_.c_str(), "functionfs", 0, nullptr) != 0) {
        error = "cannot mount FunctionFS " + name_ + " on " + mountDir_ + ": " +
                std::strerror(errno) + " (is the usb_f_fs module loaded?)";
        return false;
    }
    mounted_ = true;
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    return true;
}

void GadgetPort::Plug(const std::shared_ptr<drv::BusDevice>& device) {
    Unplug(nullptr);  // a device still bound leaves first
    std::string error;
    const std::vector<uint8_t> configuration = device->ConfigurationDescriptor();
    if (Configure(*device, error) && OpenFunction(configuration, error)) {
        StartPumps(device);
        if (WriteAttribute(gadgetDir_ + "/UDC", udc_, error)) {
            bound_ = true;
        } else {
            error += " (is the controller in use by another gadget?)";
            StopPumps();
            CloseFunction();
        }
    }
    std::lock_guard lock(errorMutex_);
    lastError_ = error;
    if (!error.empty() && say_) {
        say_("gadget " + name_ + ": " + error);
    }
}

void GadgetPort::Unplug(const std::shared_ptr<drv::BusDevice>& /*device*/) {
    if (threads_.empty() && !bound_) {
        return;
    }
    // The answer already on its way reaches the host before the device disconnects,
    // as a real device sends what it has queued before it resets.
    leaving_ = true;
    {
        std::unique_lock lock(inFlightMutex_);
        inFlightChanged_.wait_for(lock, kAnswerGrace, [this] { return !answerInFlight_; });
    }
    Unbind();
    StopPumps();
    CloseFunction();
}

void GadgetPort::Remove() {
    Unplug(nullptr);
    if (mounted_) {
        ::umount(mountDir_.c_str());
        mounted_ = false;
    }
    RemoveEntry(mountDir_);
    for (int& fd : wake_) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    if (created_) {
        RemoveEntry(gadgetDir_ + "/configs/c.1/ffs." + name_);
        RemoveEntry(gadgetDir_ + "/configs/c.1/strings/0x409");
        RemoveEntry(gadgetDir_ + "/configs/c.1");
        RemoveEntry(gadgetDir_ + "/functions/ffs." + name_);
        RemoveEntry(gadgetDir_ + "/strings/0x409");
        RemoveEntry(gadgetDir_);
        created_ = false;
    }
}

std::string GadgetPort::LastError() const {
    std::lock_guard lock(errorMutex_);
    return lastError_;
}

bool GadgetPort::Configure(drv::BusDevice& device, std::string& error) {
    const std::vector<uint8_t> d = device.DeviceDescriptor();
    if (d.size() < 18) {
        error = "the device descriptor is too short";
        return false;
    }
    const std::string strings = gadgetDir_ + "/strings/0x409";
    // A serial once written cannot be unwritten: the strings start afresh each time.
    RemoveEntry(strings);
    if (!WriteAttribute(gadgetDir_ + "/idVendor", Hex4(Word(d, 8)), error) ||
        !WriteAttribute(gadgetDir_ + "/idProduct", Hex4(Word(d, 10)), error) ||
        !WriteAttribute(gadgetDir_ + "/bcdDevice", Hex4(Word(d, 12)), error) ||
        !WriteAttribute(gadgetDir_ + "/bcdUSB", Hex4(Word(d, 2)), error) ||
        !WriteAttribute(gadgetDir_ + "/bDeviceClass", std::to_string(d[4]), error) ||
        !WriteAttribute(gadgetDir_ + "/bDeviceSubClass", std::to_string(d[5]), error) ||
        !WriteAttribute(gadgetDir_ + "/bDeviceProtocol", std::to_string(d[6]), error)) {
        return false;
    }
    // configfs numbers the manufacturer, product and serial strings 1, 2 and 3 as soon as
    // any string is given, written or not: a device that names no serial (the normal
    // mode, serial index 0) gets no strings at all, so that its serial index stays 0,
    // the one thing the programs tell the two modes apart by. The configuration's string
    // then gives the device its language list, which the programs ask for as string 0.
    const std::string configurationStrings = gadgetDir_ + "/configs/c.1/strings/0x409";
    RemoveEntry(configurationStrings);
    if (d[16] == 0) {
        return MakeDirectory(configurationStrings, error) &&
               WriteAttribute(configurationStrings + "/configuration",
                              d[15] != 0 ? ReadString(device, d[15]) : "configuration", error);
    }
    if (!MakeDirectory(strings, error)) {
        return false;
    }
    const struct {
        uint8_t index;
        const char* file;
    } names[] = {{d[14], "manufacturer"}, {d[15], "product"}, {d[16], "serialnumber"}};
    for (const auto& name : names) {
        if (!WriteAttribute(strings + "/" + name.file, ReadString(device, name.index), error)) {
            return false;
        }
    }
    return true;
}

bool GadgetPort::OpenFunction(const std::vector<uint8_t>& configuration, std::string& error) {
    CloseFunction();
    const auto descriptors = FunctionFsDescriptors(configuration, spareOutEndpoints_, error);
    if (!descriptors) {
        return false;
    }
    ep0_ = ::open((mountDir_ + "/ep0").c_str(), O_RDWR | O_CLOEXEC);
    if (ep0_ < 0) {
        error = "cannot open " + mountDir_ + "/ep0: " + std::strerror(errno);
        return false;
    }
    if (!WriteAll(ep0_, *descriptors, "descriptors", error) ||
        !WriteAll(ep0_, FunctionFsStrings(), "strings", error)) {
        CloseFunction();
        return false;
    }
    // Endpoint files open non-blocking: a transfer on an enabled endpoint still waits for
    // the host, but one on a disabled endpoint (unbound, or not yet configured) returns at
    // once instead of waiting for an enable that may never come.
    // The files are ep1, ep2, ... in the order of the descriptors, spares included.
    endpointAddresses_ = EndpointAddresses(*descriptors);
    for (size_t i = 0; i < endpointAddresses_.size(); ++i) {
        const std::string file = "ep" + std::to_string(i + 1);
        const std::string path = mountDir_ + "/" + file;
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            error = "cannot open " + path + ": " + std::strerror(errno);
            CloseFunction();
            return false;
        }
        endpointFiles_.push_back(fd);
    }
    return true;
}

void GadgetPort::CloseFunction() {
    for (int fd : endpointFiles_) {
        ::close(fd);
    }
    endpointFiles_.clear();
    if (ep0_ >= 0) {
        ::close(ep0_);  // the last file closed: FunctionFS waits for new descriptors
        ep0_ = -1;
    }
}

void GadgetPort::StartPumps(const std::shared_ptr<drv::BusDevice>& device) {
    stop_ = false;
    leaving_ = false;
    threads_.emplace_back([this] { DrainEp0(); });
    for (size_t i = 0; i < endpointFiles_.size() && i < endpointAddresses_.size(); ++i) {
        const uint8_t address = endpointAddresses_[i];
        const int fd = endpointFiles_[i];
        if (address == kBulkIn) {
            threads_.emplace_back([this, device, fd, address] { PumpIn(device, fd, address); });
        } else if (address == kBulkOut) {
            threads_.emplace_back([this, device, fd, address] { PumpOut(device, fd, address); });
        }
    }
}

void GadgetPort::StopPumps() {
    stop_ = true;
    leaving_ = true;
    if (wake_[1] >= 0) {
        [[maybe_unused]] const ssize_t ignored = ::write(wake_[1], "x", 1);
    }
    for (std::thread& thread : threads_) {
        thread.join();
    }
    threads_.clear();
    char drain[16];
    while (wake_[0] >= 0 && ::read(wake_[0], drain, sizeof drain) > 0) {
    }
}

void GadgetPort::Unbind() {
    if (!bound_) {
        return;
    }
    std::string ignored;
    WriteAttribute(gadgetDir_ + "/UDC", "", ignored);
    bound_ = false;
}

void GadgetPort::PumpOut(std::shared_ptr<drv::BusDevice> device, int fd, uint8_t address) {
    uint8_t packet[kMaxPacket];
    while (!stop_) {
        // One packet at a time: every command fits in one, and a full 64-byte packet
        // ends the read without waiting for a short one.
        const ssize_t got = ::read(fd, packet, sizeof packet);
        if (got < 0) {
            std::this_thread::sleep_for(kRetryPause);  // not enabled yet, or reset
            continue;
        }
        uint32_t done = 0;
        device->Transfer(0, address, false, packet, static_cast<uint32_t>(got), &done, nullptr,
                         1000);
    }
}

void GadgetPort::PumpIn(std::shared_ptr<drv::BusDevice> device, int fd, uint8_t address) {
    uint8_t answer[kMaxPacket];
    while (!stop_) {
        if (leaving_) {
            std::this_thread::sleep_for(kRetryPause);
            continue;
        }
        uint32_t done = 0;
        const uint32_t status = device->Transfer(0, address, true, answer, sizeof answer, &done,
                                                 nullptr, kAnswerPollMs);
        if (status == drv::kTimeout) {
            continue;
        }
        if (status != drv::kSuccess) {
            std::this_thread::sleep_for(kRetryPause);  // gone: the port unbinds soon
            continue;
        }
        {
            std::lock_guard lock(inFlightMutex_);
            answerInFlight_ = true;
        }
        // The write returns once the host has read the answer. Until the host has
        // configured the device the endpoint is disabled; keep the answer until then.
        while (!stop_ && ::write(fd, answer, done) < 0 && errno == EAGAIN) {
            std::this_thread::sleep_for(kRetryPause);
        }
        {
            std::lock_guard lock(inFlightMutex_);
            answerInFlight_ = false;
        }
        inFlightChanged_.notify_all();
    }
}

void GadgetPort::DrainEp0() {
    while (!stop_) {
        pollfd fds[2] = {{ep0_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if ((fds[1].revents & POLLIN) != 0 || stop_) {
            return;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            std::this_thread::sleep_for(kRetryPause);
            continue;
        }
        usb_functionfs_event events[4];
        const ssize_t got = ::read(ep0_, events, sizeof events);
        if (got < 0) {
            std::this_thread::sleep_for(kRetryPause);
            continue;
        }
        for (size_t i = 0; i < static_cast<size_t>(got) / sizeof events[0]; ++i) {
            if (events[i].type != FUNCTIONFS_SETUP) {
                continue;
            }
            // The projector has no class or vendor requests: stall. FunctionFS stalls a
            // request when the function answers in the direction opposite to it.
            if ((events[i].u.setup.bRequestType & 0x80) != 0) {
                [[maybe_unused]] const ssize_t ignored = ::read(ep0_, nullptr, 0);
            } else {
                [[maybe_unused]] const ssize_t ignored = ::write(ep0_, nullptr, 0);
            }
        }
    }
}

}  // namespace sim::gadget
