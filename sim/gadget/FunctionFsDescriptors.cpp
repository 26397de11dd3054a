/*
 * Turns a USB configuration descriptor into the byte blocks a FunctionFS ep0 expects, and reads
 * endpoint addresses back out of either form. FunctionFsDescriptors checks the 9-byte header and
 * its wTotalLength. It walks the remaining descriptors with ForEachDescriptor and copies them into
 * a body, slipping spare bulk OUT endpoints in ahead of endpoint 0x01. It then puts the version-2
 * header in front, whose length field Set32 patches once the size is known. Put32 and Set32 write
 * every multi-byte field little-endian.
 */
#include "sim/gadget/FunctionFsDescriptors.h"

#include <linux/usb/functionfs.h>

namespace sim::gadget {
namespace {

constexpr uint8_t kDescriptorConfiguration = 2;
constexpr uint8_t kDescriptorInterface = 4;
constexpr uint8_t kDescriptorEndpoint = 5;
constexpr size_t kConfigurationHeader = 9;
constexpr uint8_t kProjectorOut = 0x01;
constexpr uint8_t kSpareMaxPacket = 64;

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// Overwrites four bytes that Put32 has already reserved, so `at + 3` must lie inside `out`.
void Set32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Calls `each` with every descriptor after the configuration header; false when a
// length runs past the end or is too short to be a descriptor.
template <typename Each>
bool ForEachDescriptor(std::span<const uint8_t> configuration, Each each) {
    size_t at = kConfigurationHeader;
    while (at < configuration.size()) {
        const size_t length = configuration[at];
        // A length under 2 would leave `at` unchanged and loop forever, or leave no type byte to
        // read. A length that runs past the end means the descriptor is cut short.
        if (length < 2 || at + length > configuration.size()) {
            return false;
        }
        each(configuration.subspan(at, length));
        at += length;
    }
    return true;
}

}  // namespace

std::optional<std::vector<uint8_t>> FunctionFsDescriptors(std::span<const uint8_t> configuration,
                                                          int spareOutEndpoints,
                                                          std::string& error) {
    if (configuration.size() < kConfigurationHeader ||
        configuration[1] != kDescriptorConfiguration) {
        error = "the configuration descriptor is too short or of another type";
        return std::nullopt;
    }
    // wTotalLength sits little-endian in bytes 2 and 3 and must cover exactly the given bytes,
    // header included.
    const size_t total = static_cast<size_t>(configuration[2] | (configuration[3] << 8));
    if (total != configuration.size()) {
        error = "the configuration descriptor's total length does not match its bytes";
        return std::nullopt;
    }
    std::vector<uint8_t> body;
    uint32_t count = 0;
    bool interfaceSeen = false;
    size_t interfaceAt = 0;  // where in `body` the current interface descriptor starts
    // A zero or negative count of spares counts as already placed, so the body becomes a plain
    // copy.
    bool sparesPlaced = spareOutEndpoints <= 0;
    const bool parsed = ForEachDescriptor(configuration, [&](std::span<const uint8_t> d) {
        if (d[1] == kDescriptorInterface) {
            interfaceSeen = true;
            // The interface descriptor is appended later in this same call, so `interfaceAt`
            // points at it by the time its endpoints arrive.
            interfaceAt = body.size();
        }
        if (!sparesPlaced && interfaceSeen && d[1] == kDescriptorEndpoint && d.size() >= 7 &&
            d[2] == kProjectorOut) {
            for (int i = 0; i < spareOutEndpoints; ++i) {
                body.insert(body.end(),
                            {7, kDescriptorEndpoint, static_cast<uint8_t>(kProjectorOut + 1 + i),
                             0x02, kSpareMaxPacket, 0, 0});
                ++count;
            }
            // Byte 4 of the interface descriptor is bNumEndpoints. An interface with endpoints
            // 0x81 and 0x01 and three spares gets 0x02, 0x03 and 0x04 ahead of 0x01, and goes from
            // 2 to 5 endpoints.
            body[interfaceAt + 4] = static_cast<uint8_t>(body[interfaceAt + 4] + spareOutEndpoints);
            sparesPlaced = true;
        }
        body.insert(body.end(), d.begin(), d.end());
        ++count;
    });
    if (!parsed) {
        error = "a descriptor inside the configuration has a bad length";
        return std::nullopt;
    }
    if (!interfaceSeen) {
        error = "the configuration has no interface";
        return std::nullopt;
    }
    std::vector<uint8_t> out;
    Put32(out, FUNCTIONFS_DESCRIPTORS_MAGIC_V2);
    Put32(out, 0);  // total length, set below
    Put32(out, FUNCTIONFS_HAS_FS_DESC);
    Put32(out, count);
    out.insert(out.end(), body.begin(), body.end());
    // The length counts the 16-byte header too: one interface and two endpoints give 9 + 7 + 7 =
    // 23 body bytes and a length of 39.
    Set32(out, 4, static_cast<uint32_t>(out.size()));
    return out;
}

std::vector<uint8_t> FunctionFsStrings() {
    std::vector<uint8_t> out;
    Put32(out, FUNCTIONFS_STRINGS_MAGIC);
    Put32(out, 16);  // the length of this header, all there is
    Put32(out, 0);   // strings per language
    Put32(out, 0);   // languages
    return out;
}

std::vector<uint8_t> EndpointAddresses(std::span<const uint8_t> descriptors) {
    std::vector<uint8_t> addresses;
    // A FunctionFS block has a 16-byte header, a configuration descriptor a 9-byte one.
    const size_t header = descriptors.size() >= 4 && descriptors[0] == 3 && descriptors[1] == 0
                              ? 16
                              : kConfigurationHeader;
    // Stops at a length under 2 so that a zero byte cannot loop forever, and the 7-byte check
    // keeps a cut-off endpoint descriptor from being read.
    for (size_t at = header; at + 2 <= descriptors.size() && descriptors[at] >= 2;
         at += descriptors[at]) {
        if (descriptors[at + 1] == kDescriptorEndpoint && at + 7 <= descriptors.size()) {
            addresses.push_back(descriptors[at + 2]);
        }
    }
    return addresses;
}

}  // namespace sim::gadget
