/*
 * Builds sysfs-style USB port names and reads the serial string the kernel cached for a port path,
 * refusing paths that could leave the devices directory.
 */
#include "platform/drv/PortPath.h"

#include <fstream>

namespace drv {

std::string UsbPortPath(uint8_t bus, std::span<const uint8_t> ports) {
    if (ports.empty()) {
        return "usb" + std::to_string(bus);
    }
    std::string path = std::to_string(bus) + "-";
    // Bus 3 with ports {1, 5, 7} gives "3-", then "1", ".5", ".7": "3-1.5.7".
    for (size_t i = 0; i < ports.size(); ++i) {
        path += (i == 0 ? "" : ".") + std::to_string(ports[i]);
    }
    return path;
}

std::string SysfsSerial(const std::string& portPath, const std::string& devicesDir) {
    // A path that could step out of the devices directory names no device.
    if (portPath.empty() || portPath.find('/') != std::string::npos || portPath[0] == '.') {
        return {};
    }
    std::ifstream file(devicesDir + "/" + portPath + "/serial");
    std::string serial;
    // getline stops at the newline; an empty or unreadable file yields an empty string.
    if (!file || !std::getline(file, serial)) {
        return {};
    }
    return serial;
}

}  // namespace drv
