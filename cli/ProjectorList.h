#pragma once
// The projectors on the buses, as `list` shows them: every device the `.USB` file accepts,
// looked at through a registration of its own that takes no device, so that listing never
// disturbs a program that has one open.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/Output.h"

namespace cli {

struct ListedProjector {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint32_t interfaceNumber = 0;
    uint8_t serialIndex = 0;
    std::string manufacturer;
    std::string product;
    std::string serial;
    std::string description;  // from the `.USB` file
    uint32_t deviceId = 0;    // the driver's id of the device interface
    std::string portPath;     // where it is plugged in ("1-4.2"); empty when the bus names none

    bool OstrelMode() const;
    // Where the projector is plugged in: its port path, the value --device takes.
    std::string Location() const;
};

// Looks for projectors for up to `seconds`; once the first has come, waits until the
// driver has offered every device it has and none came for a moment. The caller has
// started the buses.
std::vector<ListedProjector> ListProjectors(const std::string& configurationPath, double seconds);

Json ListDocument(const std::vector<ListedProjector>& projectors);

}  // namespace cli
