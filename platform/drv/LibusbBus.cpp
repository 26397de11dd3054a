/*
 * Watches the host's USB devices through libusb and hands those this process wants to the driver
 * core as bus devices. Start creates a context, registers a hotplug callback where libusb supports
 * one, and runs one bus thread. Callbacks only queue changes; the bus thread applies them, or
 * polls the device list every kPollMs when hotplug is unavailable, and it alone calls Arrived and
 * Left on the listener. Arrive filters by vendor list and device choice, opens the device, reads
 * its configuration and records it in present_. A device that cannot be opened goes to refused_
 * with a message for the user. Every libusb_device kept in changes_, present_ or refused_ holds
 * its own reference, released when it is removed.
 */
#include "platform/drv/LibusbBus.h"

#include <sys/time.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <set>
#include <utility>

#include "platform/drv/DeviceChoice.h"
#include "platform/drv/DriverCore.h"
#include "platform/drv/LibusbDevice.h"
#include "platform/drv/PortPath.h"

namespace drv {
namespace {

// How long one round of libusb's event handling may block: the longest Stop() waits.
constexpr suseconds_t kEventWaitUs = 100000;
// The bus's own descriptor reads at arrival (real ms).
constexpr unsigned int kDescriptorTimeoutMs = 5000;

std::string DeviceName(libusb_device* device, const libusb_device_descriptor& descriptor) {
    // The zeroed 64-byte buffer is truncated by snprintf if needed, giving text like "bus 001
    // address 004, 1234:5678".
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "bus %03u address %03u, %04x:%04x",
                  libusb_get_bus_number(device), libusb_get_device_address(device),
                  descriptor.idVendor, descriptor.idProduct);
    return text.data();
}

// The 18 bytes as the device sent them; libusb keeps the fields in host order.
std::vector<uint8_t> DeviceDescriptorBytes(const libusb_device_descriptor& d) {
    const auto low = [](uint16_t v) { return static_cast<uint8_t>(v & 0xFF); };
    const auto high = [](uint16_t v) { return static_cast<uint8_t>(v >> 8); };
    // Fields in the order of the standard device descriptor, with multi-byte fields low byte first
    // as on the wire.
    return {d.bLength,        d.bDescriptorType,   low(d.bcdUSB),     high(d.bcdUSB),
            d.bDeviceClass,   d.bDeviceSubClass,   d.bDeviceProtocol, d.bMaxPacketSize0,
            low(d.idVendor),  high(d.idVendor),    low(d.idProduct),  high(d.idProduct),
            low(d.bcdDevice), high(d.bcdDevice),   d.iManufacturer,   d.iProduct,
            d.iSerialNumber,  d.bNumConfigurations};
}

std::map<uint8_t, LibusbEndpoint> EndpointsOf(const libusb_config_descriptor& configuration) {
    std::map<uint8_t, LibusbEndpoint> endpoints;
    for (int i = 0; i < configuration.bNumInterfaces; ++i) {
        const libusb_interface& interface = configuration.interface[i];
        for (int a = 0; a < interface.num_altsetting; ++a) {
            const libusb_interface_descriptor& setting = interface.altsetting[a];
            for (int e = 0; e < setting.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
                // Keyed by endpoint address across every interface and alternate setting; if two
                // settings use the same address, the later one wins. The value holds the interface
                // number and the transfer-type bits.
                endpoints[endpoint.bEndpointAddress] = {
                    setting.bInterfaceNumber,
                    static_cast<uint8_t>(endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK)};
            }
        }
    }
    return endpoints;
}

// The index of the active configuration among the device's configurations.
int ActiveConfigurationIndex(libusb_device* device, uint8_t numConfigurations, uint8_t value) {
    // Configurations whose descriptor fails to load are skipped, and if none matches the value,
    // index 0 is used. GET_DESCRIPTOR needs this position rather than bConfigurationValue.
    for (uint8_t i = 0; i < numConfigurations; ++i) {
        libusb_config_descriptor* configuration = nullptr;
        if (libusb_get_config_descriptor(device, i, &configuration) == LIBUSB_SUCCESS) {
            const bool active = configuration->bConfigurationValue == value;
            libusb_free_config_descriptor(configuration);
            if (active) {
                return i;
            }
        }
    }
    return 0;
}

// The active configuration descriptor as the device returns it: its first 9 bytes
// give the total length, then the whole of it.
int ReadConfiguration(libusb_device_handle* handle, int index, std::vector<uint8_t>& raw) {
    std::array<uint8_t, LIBUSB_DT_CONFIG_SIZE> head{};
    // The first read asks for only the 9-byte header.
    int result = libusb_get_descriptor(handle, LIBUSB_DT_CONFIG, static_cast<uint8_t>(index),
                                       head.data(), static_cast<int>(head.size()));
    if (result < 0) {
        return result;
    }
    if (result < LIBUSB_DT_CONFIG_SIZE || head[1] != LIBUSB_DT_CONFIG) {
        return LIBUSB_ERROR_IO;
    }
    // wTotalLength is bytes 2 and 3, little-endian: 0x20 and 0x00 give a buffer of 32 bytes.
    raw.assign(static_cast<size_t>(head[2] | (head[3] << 8)), 0);
    // The second read fetches the whole descriptor from the device with wValue set to type << 8 |
    // index; it is then trimmed to the byte count actually returned.
    result = libusb_control_transfer(handle, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR,
                                     static_cast<uint16_t>((LIBUSB_DT_CONFIG << 8) | index), 0,
                                     raw.data(), static_cast<uint16_t>(raw.size()),
                                     kDescriptorTimeoutMs);
    if (result < 0) {
        return result;
    }
    raw.resize(static_cast<size_t>(result));
    return LIBUSB_SUCCESS;
}

std::string PortPathOf(libusb_device* device) {
    std::array<uint8_t, 8> ports{};  // USB allows at most 7 tiers below the root
    // A negative count, which is an error, gives a port path with no port numbers.
    const int count = libusb_get_port_numbers(device, ports.data(), static_cast<int>(ports.size()));
    return UsbPortPath(libusb_get_bus_number(device),
                       std::span<const uint8_t>(ports.data(), count > 0 ? size_t(count) : 0));
}

// The serial string read from an open device over its control pipe (no interface is
// claimed); empty when it names none or does not answer.
std::string ReadSerial(libusb_device_handle* handle, uint8_t index) {
    std::array<unsigned char, 128> text{};
    // Index 0 means the device names no serial string; a failed or empty read also gives the empty
    // string.
    if (index == 0 || libusb_get_string_descriptor_ascii(handle, index, text.data(),
                                                         static_cast<int>(text.size())) <= 0) {
        return {};
    }
    return reinterpret_cast<const char*>(text.data());
}

}  // namespace

LibusbBus::LibusbBus(std::vector<uint16_t> vendors, Report report)
    : vendors_(std::move(vendors)), report_(std::move(report)) {}

LibusbBus::~LibusbBus() {
    Stop();
}

std::string LibusbBus::RefusalMessage(const std::string& device, int libusbError) {
    std::string line = "USB: the projector at " + device + " cannot be opened (" +
                       libusb_error_name(libusbError) + ")";
    // The permission advice is added only for an access error; other errors give just the libusb
    // error name.
    if (libusbError == LIBUSB_ERROR_ACCESS) {
        line +=
            ": this user has no permission for it. Install the udev rule 70-ostrel.rules "
            "(packaging/ in the sources, <prefix>/lib/udev/rules.d when installed) into "
            "/etc/udev/rules.d, run 'sudo udevadm control --reload-rules', then unplug the "
            "projector and plug it in again (or join the plugdev group and log in again)";
    }
    return line + ".";
}

void LibusbBus::Say(const std::string& line) const {
    // With a report callback, the line goes only to that callback; without one, it goes to stderr
    // and to the core's debug log.
    if (report_) {
        report_(line);
        return;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    DriverCore::Instance().Log().Add(line);
}

bool LibusbBus::Wanted(uint16_t vendorId) const {
    // An empty vendor list accepts every vendor.
    if (vendors_.empty()) {
        return true;
    }
    for (uint16_t vendor : vendors_) {
        if (vendor == vendorId) {
            return true;
        }
    }
    return false;
}

size_t LibusbBus::DeviceCount() const {
    std::lock_guard lock(devicesMutex_);
    return present_.size();
}

// ---- Start and stop ----

void LibusbBus::Start(BusListener& listener) {
    // A second Start while the thread runs does nothing.
    if (thread_.joinable()) {
        return;
    }
    listener_ = &listener;
    context_ = LibusbContext::Create();
    available_ = context_ != nullptr;
    // Without a context no thread starts, and a later Stop only clears the listener.
    if (!context_) {
        DriverCore::Instance().Log().Add("USB: libusb is not available here; no USB devices");
        return;
    }
    // Cleared before the thread starts, so a Start after Stop runs the loop again.
    stopping_ = false;
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) != 0) {
        // Every vendor: the callback filters, so that the list may name several.
        const int result = libusb_hotplug_register_callback(
            context_->get(),
            static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                              LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
            LIBUSB_HOTPLUG_ENUMERATE, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
            LIBUSB_HOTPLUG_MATCH_ANY, &LibusbBus::HotplugCallback, this, &hotplug_);
        // LIBUSB_HOTPLUG_ENUMERATE also reports the devices already attached, so they arrive
        // through Queue as well. If registration fails, Run polls the device list instead.
        hotplugRegistered_ = result == LIBUSB_SUCCESS;
    }
    // The thread is created after hotplugRegistered_ is set, so Run sees its final value.
    thread_ = std::thread([this] { Run(); });
}

void LibusbBus::Stop() {
    if (!thread_.joinable()) {
        listener_ = nullptr;
        return;
    }
    // Set before the interrupt, so the loop sees it after its current round, which lasts at most
    // kEventWaitUs.
    stopping_ = true;
    libusb_interrupt_event_handler(context_->get());
    thread_.join();
    if (hotplugRegistered_) {
        // Deregistered only after the join, so no callback can race with the code below.
        libusb_hotplug_deregister_callback(context_->get(), hotplug_);
        hotplugRegistered_ = false;
    }
    {
        std::lock_guard lock(changesMutex_);
        // Changes that were never applied drop their references here.
        for (const Change& change : changes_) {
            libusb_unref_device(change.device);
        }
        changes_.clear();
    }
    std::map<libusb_device*, std::shared_ptr<LibusbDevice>> present;
    std::map<libusb_device*, bool> refused;
    {
        std::lock_guard lock(devicesMutex_);
        // The maps are swapped out under the lock, so the listener is called without holding it.
        present.swap(present_);
        refused.swap(refused_);
    }
    for (auto& [device, busDevice] : present) {
        // As in Leave, the device is marked gone before the core hears of it.
        busDevice->MarkGone();
        listener_->Left(busDevice);
        libusb_unref_device(device);
    }
    for (auto& entry : refused) {
        libusb_unref_device(entry.first);
    }
    listener_ = nullptr;
    // Devices the core still holds keep the context until they go.
    context_.reset();
}

// ---- The bus thread ----

int LIBUSB_CALL LibusbBus::HotplugCallback(libusb_context* /*context*/, libusb_device* device,
                                           libusb_hotplug_event event, void* self) {
    // Returning 0 keeps the callback registered; a nonzero return would deregister it.
    static_cast<LibusbBus*>(self)->Queue(event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, device);
    return 0;  // stay registered
}

// libusb calls back from whichever thread handles its events at the time, a transfer's
// among them: the change waits for the bus thread, which alone talks to the core.
void LibusbBus::Queue(bool arrived, libusb_device* device) {
    {
        std::lock_guard lock(changesMutex_);
        // The extra reference keeps the device valid after the callback returns, until
        // ApplyChanges releases it. The interrupt wakes the bus thread out of its event handling
        // so it applies the change promptly.
        changes_.push_back({arrived, libusb_ref_device(device)});
    }
    libusb_interrupt_event_handler(context_->get());
}

void LibusbBus::Run() {
    auto nextPoll = std::chrono::steady_clock::now();
    while (!stopping_) {
        // The first poll runs at once, because nextPoll starts at the current time.
        if (!hotplugRegistered_ && std::chrono::steady_clock::now() >= nextPoll) {
            PollDeviceList();
            nextPoll = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPollMs);
        }
        ApplyChanges();
        timeval wait{0, kEventWaitUs};
        libusb_handle_events_timeout_completed(context_->get(), &wait, nullptr);
    }
}

void LibusbBus::ApplyChanges() {
    for (;;) {
        Change change{};
        {
            std::lock_guard lock(changesMutex_);
            if (changes_.empty()) {
                return;
            }
            // The lock is released before Arrive or Leave, which may block on device reads;
            // changes queued meanwhile are taken by the next turn of this loop.
            change = changes_.front();
            changes_.pop_front();
        }
        if (change.arrived) {
            Arrive(change.device);
        } else {
            Leave(change.device);
        }
        // Releases the reference Queue took; present_ and refused_ take their own.
        libusb_unref_device(change.device);
    }
}

void LibusbBus::PollDeviceList() {
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context_->get(), &list);
    if (count < 0) {
        return;
    }
    // Every listed device goes to Arrive, and the ones already known return there at once.
    // Departures are handled first, from the devices present_ and refused_ hold that are missing
    // from the list.
    std::set<libusb_device*> listed(list, list + count);
    std::vector<libusb_device*> gone;
    {
        std::lock_guard lock(devicesMutex_);
        for (const auto& entry : present_) {
            if (listed.count(entry.first) == 0) {
                gone.push_back(entry.first);
            }
        }
        for (const auto& entry : refused_) {
            if (listed.count(entry.first) == 0) {
                gone.push_back(entry.first);
            }
        }
    }
    for (libusb_device* device : gone) {
        Leave(device);
    }
    for (libusb_device* device : listed) {
        Arrive(device);
    }
    // Releases the list's references; the devices kept in the maps hold their own.
    libusb_free_device_list(list, 1);
}

void LibusbBus::Arrive(libusb_device* device) {
    {
        std::lock_guard lock(devicesMutex_);
        // A device already kept or refused is not reconsidered until it leaves, so its refusal
        // message appears once per plug-in.
        if (present_.count(device) != 0 || refused_.count(device) != 0) {
            return;
        }
    }
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS ||
        !Wanted(descriptor.idVendor)) {
        return;
    }
    const std::string portPath = PortPathOf(device);
    std::string serial = SysfsSerial(portPath);
    const DeviceChoice choice = ChosenDevice();
    // Another program's projector is not opened at all; only a serial choice the kernel
    // could not tell us about needs the device opened for its serial string.
    const bool serialUnknown =
        !choice.serial.empty() && serial.empty() && descriptor.iSerialNumber != 0;
    if (!serialUnknown && !DeviceWanted(portPath, serial)) {
        return;
    }
    const std::string name = DeviceName(device, descriptor) + " at " + portPath;
    const auto refuse = [&](const std::string& line) {
        Say(line);
        std::lock_guard lock(devicesMutex_);
        // The refused_ entry holds its own reference, released by Leave or Stop.
        refused_[libusb_ref_device(device)] = true;
    };

    libusb_device_handle* handle = nullptr;
    int result = libusb_open(device, &handle);
    if (result == LIBUSB_ERROR_NO_DEVICE) {
        // Gone again before it could be opened (a restart in progress): nothing to
        // tell the user; its return is a new arrival.
        DriverCore::Instance().Log().Add("USB: " + name + " left before it was opened");
        return;
    }
    if (result != LIBUSB_SUCCESS) {
        refuse(RefusalMessage(name, result));
        return;
    }
    if (serialUnknown) {
        serial = ReadSerial(handle, descriptor.iSerialNumber);
        // A device that turns out to be unwanted is closed without being remembered, so each round
        // of polling opens it again.
        if (!DeviceWanted(portPath, serial)) {
            libusb_close(handle);
            return;
        }
    }
    // Where a kernel driver holds an interface, claiming it detaches that driver and
    // releasing gives it back. Platforms without kernel drivers say "not supported".
    libusb_set_auto_detach_kernel_driver(handle, 1);

    libusb_config_descriptor* configuration = nullptr;
    result = libusb_get_active_config_descriptor(device, &configuration);
    std::vector<uint8_t> raw;
    if (result == LIBUSB_SUCCESS) {
        // The position of the active configuration is needed because ReadConfiguration asks the
        // device by index.
        const int index = ActiveConfigurationIndex(device, descriptor.bNumConfigurations,
                                                   configuration->bConfigurationValue);
        result = ReadConfiguration(handle, index, raw);
    }
    // Either the active descriptor or the raw read failed; the parsed descriptor is freed only if
    // libusb returned one.
    if (result != LIBUSB_SUCCESS) {
        if (configuration != nullptr) {
            libusb_free_config_descriptor(configuration);
        }
        libusb_close(handle);
        refuse("USB: the device at " + name + " gave no configuration descriptor (" +
               libusb_error_name(result) + "); unplug it and plug it in again.");
        return;
    }
    // The handle is handed to the LibusbDevice along with a share of context_, which keeps the
    // context alive while the device exists.
    auto busDevice = std::make_shared<LibusbDevice>(
        context_, handle, DeviceDescriptorBytes(descriptor), std::move(raw),
        EndpointsOf(*configuration), name, portPath, serial);
    libusb_free_config_descriptor(configuration);
    {
        std::lock_guard lock(devicesMutex_);
        // The present_ key takes its own reference, released by Leave or Stop.
        present_[libusb_ref_device(device)] = busDevice;
    }
    // Called without devicesMutex_; it runs on the bus thread, or on the calling thread from
    // PollDeviceList.
    listener_->Arrived(busDevice);
}

void LibusbBus::Leave(libusb_device* device) {
    std::shared_ptr<LibusbDevice> busDevice;
    {
        std::lock_guard lock(devicesMutex_);
        // A refused device is simply forgotten when it leaves, so plugging it in again gives it a
        // new attempt.
        if (auto refused = refused_.find(device); refused != refused_.end()) {
            refused_.erase(refused);
            libusb_unref_device(device);
            return;
        }
        auto found = present_.find(device);
        if (found == present_.end()) {
            return;
        }
        busDevice = found->second;
        present_.erase(found);
    }
    // The device is marked gone before Left, the same order Stop uses.
    busDevice->MarkGone();
    listener_->Left(busDevice);
    libusb_unref_device(device);
}

}  // namespace drv
