/*
 * Lays out and fills the single-allocation information block for one interface. LayOut computes
 * where each part lies; DeviceInfoSize gives callers the total to allocate, and BuildDeviceInfo
 * writes the parts at the same offsets and points the pointers inside into the block. Since both
 * use LayOut, the buffer given to BuildDeviceInfo must hold DeviceInfoSize bytes for the same
 * interface and port path.
 */
#include "platform/drv/DeviceInfoBuilder.h"

#include <cstring>
#include <new>

// The block's layout is the one the USB library hands to programs; the driver fills
// it, as a kernel driver fills the information records of its user-mode library.
#include "platform/drv/DeviceInfo.h"

namespace drv {
namespace {

// Rounds up to the largest fundamental alignment; with 16, 17 becomes 32 and 32 stays 32.
constexpr size_t AlignUp(size_t offset) {
    constexpr size_t alignment = alignof(std::max_align_t);
    return (offset + alignment - 1) / alignment * alignment;
}

struct Offsets {
    size_t interfaceInfo;
    size_t alternates;
    size_t endpoints;  // endpoint descriptors of every alternate, one after another
    size_t portPath;
    size_t total;
};

// Order: the DeviceInfo, its one InterfaceInfo, the array of alternates, every endpoint descriptor
// packed, then the port path.
Offsets LayOut(const InterfaceLayout& interface, const std::string& portPath) {
    Offsets o{};
    o.interfaceInfo = AlignUp(sizeof(usb::DeviceInfo));
    o.alternates = AlignUp(o.interfaceInfo + sizeof(usb::InterfaceInfo));
    o.endpoints =
        AlignUp(o.alternates + sizeof(usb::AlternateSetting) * interface.alternates.size());
    size_t endpointCount = 0;
    for (const auto& alternate : interface.alternates) {
        endpointCount += alternate.endpoints.size();
    }
    // No rounding here: endpoint descriptors are packed and the path is characters.
    o.portPath = o.endpoints + sizeof(usb::EndpointDescriptor) * endpointCount;
    // One more byte for the terminator; "1-4.2" takes six.
    o.total = AlignUp(o.portPath + portPath.size() + 1);
    return o;
}

}  // namespace

uint32_t DeviceInfoSize(const InterfaceLayout& interface, const std::string& portPath) {
    return static_cast<uint32_t>(LayOut(interface, portPath).total);
}

void BuildDeviceInfo(void* buffer, const std::array<uint8_t, 18>& deviceDescriptor,
                     const InterfaceLayout& interface, size_t activeIndex,
                     const std::string& portPath) {
    const Offsets o = LayOut(interface, portPath);
    auto* base = static_cast<uint8_t*>(buffer);
    // Zeroing the whole block leaves every field not set below at zero and ends the path.
    std::memset(base, 0, o.total);

    auto* info = new (base) usb::DeviceInfo{};
    std::memcpy(&info->deviceDescriptor, deviceDescriptor.data(), deviceDescriptor.size());
    auto* interfaceInfo = new (base + o.interfaceInfo) usb::InterfaceInfo{};
    info->activeInterfaceCount = 1;
    info->activeInterfaces = interfaceInfo;

    auto* alternates = reinterpret_cast<usb::AlternateSetting*>(base + o.alternates);
    auto* endpoints = reinterpret_cast<usb::EndpointDescriptor*>(base + o.endpoints);
    for (size_t i = 0; i < interface.alternates.size(); ++i) {
        const AlternateLayout& source = interface.alternates[i];
        auto* alternate = new (&alternates[i]) usb::AlternateSetting{};
        std::memcpy(&alternate->descriptor, source.interfaceDescriptor.data(),
                    source.interfaceDescriptor.size());
        alternate->endpointCount = static_cast<uint32_t>(source.endpoints.size());
        // The endpoint cursor runs on across alternates, so each alternate's descriptors follow
        // the previous alternate's; none gives a null pointer.
        alternate->endpoints = source.endpoints.empty() ? nullptr : endpoints;
        for (const auto& endpoint : source.endpoints) {
            std::memcpy(endpoints, endpoint.data(), endpoint.size());
            ++endpoints;
        }
    }
    interfaceInfo->alternateSettingCount = static_cast<uint32_t>(interface.alternates.size());
    interfaceInfo->alternateSettings = alternates;
    // An index past the end falls back to the first alternate's slot.
    interfaceInfo->activeAlternateSetting =
        activeIndex < interface.alternates.size() ? &alternates[activeIndex] : alternates;
    // The memset above left the terminating zero.
    char* path = reinterpret_cast<char*>(base + o.portPath);
    std::memcpy(path, portPath.data(), portPath.size());
    info->portPath = path;
}

}  // namespace drv
