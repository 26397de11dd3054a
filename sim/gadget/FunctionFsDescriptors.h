#pragma once
// What a FunctionFS function writes to its ep0 before it can be bound: the interface and
// endpoint descriptors of the projector's one configuration, and an empty string table.
// Bytes in, bytes out; nothing here touches a file.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim::gadget {

// The descriptors block (format version 2, full-speed descriptors only: the projector is
// a full-speed device) for the interfaces and endpoints that follow the 9-byte header of
// `configuration`. `spareOutEndpoints` bulk OUT endpoints (addresses 0x02, 0x03, ...)
// go first in the interface that holds OUT endpoint 0x01: the controller hands out its
// endpoints in the order the descriptors ask for them, and spares asked for first take
// those a controller would otherwise give the projector's OUT endpoint.
// Nothing, with the reason in `error`, for a configuration descriptor that does not
// parse or that holds no interface.
std::optional<std::vector<uint8_t>> FunctionFsDescriptors(std::span<const uint8_t> configuration,
                                                          int spareOutEndpoints,
                                                          std::string& error);

// The strings block: no strings, no languages (the device's strings live in configfs).
std::vector<uint8_t> FunctionFsStrings();

// The endpoint addresses of a configuration descriptor or of a FunctionFS descriptors
// block, in the order they stand; FunctionFS names their files ep1, ep2, ... in that order.
std::vector<uint8_t> EndpointAddresses(std::span<const uint8_t> descriptors);

}  // namespace sim::gadget
