/*
 * Lists projectors by registering its own callbacks with the USB library for every vendor and
 * product pair the `.USB` file names. Attach runs on the library's notifier thread, reads each
 * device's descriptors and strings, and records it in a shared Listing; Detach drops it again. The
 * calling thread polls that Listing under its mutex until it settles or the time runs out. It then
 * uninitialises the library, which ends the callbacks, and returns the projectors sorted by the
 * driver's device id.
 */
#include "cli/ProjectorList.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "link/UsbConfig.h"
#include "link/UsbConnection.h"
#include "platform/drv/DriverCore.h"
#include "usb/Library.h"
#include "usb/Wdu.h"

namespace cli {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);
// Devices a bus reports together arrive one event after another: the listing ends once
// none came for this long.
constexpr auto kSettleTime = std::chrono::milliseconds(300);
constexpr uint32_t kDescriptorTimeoutMs = 10000;
constexpr uint32_t kStringDescriptorSize = 64;
constexpr uint8_t kStringDescriptorType = 3;
constexpr uint16_t kEnglishLanguage = 0x0409;

// Shared between the notifier thread and the caller. `table` is filled before WDU_Init and only
// read afterwards, while `projectors` and `offered` change only under `mutex`.
struct Listing {
    std::array<lnk::DeviceEntry, lnk::kDeviceEntries> table{};
    std::mutex mutex;
    std::vector<ListedProjector> projectors;
    std::set<uint32_t> offered;  // every device interface the library offered
};

// A string descriptor as the link keeps it: the low byte of each UTF-16 unit.
std::string ReadString(usb::DeviceContext* device, uint8_t index) {
    // Index 0 names no string, so no transfer is made for it.
    if (index == 0) {
        return {};
    }
    // Asks for string descriptor `index` in kEnglishLanguage, both bytes of the language low byte
    // first, with up to kStringDescriptorSize bytes back.
    const uint8_t setup[8]{0x80,
                           0x06,
                           index,
                           kStringDescriptorType,
                           kEnglishLanguage & 0xFF,
                           kEnglishLanguage >> 8,
                           kStringDescriptorSize,
                           0};
    uint8_t answer[kStringDescriptorSize]{};
    uint32_t done = 0;
    // A failed transfer, an answer shorter than two bytes or one of another descriptor type all
    // give an empty text, the same as index 0.
    if (usb::WDU_ControlTransfer(device, 1, 0, answer, sizeof answer, &done, setup,
                                 kDescriptorTimeoutMs) != 0 ||
        done < 2 || answer[1] != kStringDescriptorType) {
        return {};
    }
    std::string text;
    // Reading starts after the two header bytes and takes every second byte, bounded by the bytes
    // received and by the buffer, and stops at a zero low byte; answer[0] is not used. With 10
    // bytes received, i runs 2, 4, 6, 8, giving four characters.
    for (uint32_t i = 2; i + 1 < std::min(done, kStringDescriptorSize) && answer[i] != 0; i += 2) {
        text.push_back(static_cast<char>(answer[i]));
    }
    return text;
}

// The first table entry with this vendor and product wins; no match gives an empty description.
std::string Description(const Listing& listing, uint16_t vendorId, uint16_t productId) {
    for (const lnk::DeviceEntry& entry : listing.table) {
        if (entry.vendorId == vendorId && entry.productId == productId) {
            std::string name = entry.name;
            name.erase(name.find_last_not_of(' ') + 1);
            return name;
        }
    }
    return {};
}

// Runs on the library's notifier thread; the device handle is valid only during the call.
int Attach(usb::DeviceContext* device, usb::DeviceInfo* info, void* context) {
    auto* listing = static_cast<Listing*>(context);
    if (info == nullptr || listing == nullptr) {
        return 0;
    }
    const usb::DeviceDescriptor& descriptor = info->deviceDescriptor;
    ListedProjector projector;
    projector.vendorId = descriptor.idVendor;
    projector.productId = descriptor.idProduct;
    // The interface number comes from the first active interface's current alternate setting and
    // stays 0 when the library gives none.
    if (info->activeInterfaceCount > 0 && info->activeInterfaces != nullptr &&
        info->activeInterfaces[0].activeAlternateSetting != nullptr) {
        projector.interfaceNumber =
            info->activeInterfaces[0].activeAlternateSetting->descriptor.bInterfaceNumber;
    }
    projector.serialIndex = descriptor.iSerialNumber;
    // The strings are read before the mutex is taken, so the descriptor transfers never hold up
    // Count or AllOffered.
    projector.manufacturer = ReadString(device, descriptor.iManufacturer);
    projector.product = ReadString(device, descriptor.iProduct);
    projector.serial = ReadString(device, descriptor.iSerialNumber);
    projector.description = Description(*listing, descriptor.idVendor, descriptor.idProduct);
    projector.deviceId = device->dwUniqueID;
    projector.portPath = info->portPath != nullptr ? info->portPath : "";
    std::lock_guard lock(listing->mutex);
    // Detach never removes an id from `offered`, so a device that came and went still counts as
    // offered.
    listing->offered.insert(projector.deviceId);
    listing->projectors.push_back(std::move(projector));
    return 0;  // looked at, not taken
}

// Removes every entry with the departing device's id from the list.
void Detach(usb::DeviceContext* device, void* context) {
    auto* listing = static_cast<Listing*>(context);
    std::lock_guard lock(listing->mutex);
    std::erase_if(listing->projectors, [device](const ListedProjector& projector) {
        return projector.deviceId == device->dwUniqueID;
    });
}

size_t Count(Listing& listing) {
    std::lock_guard lock(listing.mutex);
    return listing.projectors.size();
}

// Every device interface the driver has now has been offered to the listing (a slow
// machine may take a while over the descriptors of the later ones).
bool AllOffered(Listing& listing) {
    // The driver's ids are fetched before the lock is taken, so the driver is not called while the
    // mutex is held.
    const std::vector<uint32_t> present = drv::DriverCore::Instance().DeviceIds();
    std::lock_guard lock(listing.mutex);
    return std::all_of(present.begin(), present.end(),
                       [&listing](uint32_t id) { return listing.offered.count(id) != 0; });
}

// Waits for the first projector, then until the driver has offered every device it has
// and no new one came for a moment; never past the deadline.
void AwaitListing(Listing& listing, std::chrono::steady_clock::time_point deadline) {
    // Any change in the count, up or down, restarts the quiet period. With no projector, it sleeps
    // in 20 ms steps until the deadline; a deadline already passed returns at once. For example,
    // with projectors at 100 ms and 180 ms and then none, it returns near 480 ms once AllOffered
    // holds.
    size_t count = 0;
    auto quietSince = std::chrono::steady_clock::now();
    for (auto now = quietSince; now < deadline; now = std::chrono::steady_clock::now()) {
        if (const size_t seen = Count(listing); seen != count) {
            count = seen;
            quietSince = now;
        }
        if (count > 0 && now - quietSince >= kSettleTime && AllOffered(listing)) {
            return;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

}  // namespace

// Ostrel mode is recognised by the serial index alone.
bool ListedProjector::OstrelMode() const {
    return serialIndex == lnk::kOstrelModeSerialIndex;
}

std::string ListedProjector::Location() const {
    return portPath.empty() ? "-" : portPath;
}

std::vector<ListedProjector> ListProjectors(const std::string& configurationPath, double seconds) {
    Listing listing;
    // The `.USB` file fills the table first. Each of its kDeviceEntries entries is then copied
    // into the match list, whatever it holds.
    lnk::AddConfiguredDevices(vcl::TIniFile(configurationPath), listing.table);
    usb::MatchEntry matches[lnk::kDeviceEntries]{};
    for (size_t i = 0; i < lnk::kDeviceEntries; ++i) {
        matches[i].vendorId = listing.table[i].vendorId;
        matches[i].productId = listing.table[i].productId;
    }
    const usb::EventTable events{Attach, Detach, nullptr, &listing};
    usb::DriverContext* library = nullptr;
    // A library that does not start gives an empty list, the same result as finding no projector.
    if (usb::WDU_Init(&library, matches, lnk::kDeviceEntries, &events, usb::kAcknowledge) != 0) {
        return {};
    }
    // The fractional seconds become the clock's own duration; 1.5, for example, becomes 1500 ms.
    AwaitListing(listing, std::chrono::steady_clock::now() +
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(seconds)));
    // Joins the notifier thread: no callback runs after this.
    usb::WDU_Uninit(library);
    // Moved out without the mutex, since no callback reaches the listing after WDU_Uninit.
    std::vector<ListedProjector> projectors = std::move(listing.projectors);
    // Sorting by device id makes the order independent of the order of arrival.
    std::sort(
        projectors.begin(), projectors.end(),
        [](const ListedProjector& a, const ListedProjector& b) { return a.deviceId < b.deviceId; });
    return projectors;
}

// Each projector becomes one object, with its mode named by OstrelMode and "-" as the location for
// an unknown port. No projectors give {"projectors": []}.
Json ListDocument(const std::vector<ListedProjector>& projectors) {
    Json list = Json::array();
    for (const ListedProjector& p : projectors) {
        list.push_back({
            {"vendor_id", p.vendorId},
            {"product_id", p.productId},
            {"interface", p.interfaceNumber},
            {"mode", p.OstrelMode() ? "ostrel" : "application"},
            {"serial_index", p.serialIndex},
            {"serial", p.serial},
            {"manufacturer", p.manufacturer},
            {"product", p.product},
            {"description", p.description},
            {"location", p.Location()},
            {"device_id", p.deviceId},
        });
    }
    return {{"projectors", list}};
}

}  // namespace cli
