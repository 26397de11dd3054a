#pragma once
// USB port paths as the kernel names devices in sysfs: the bus number, a dash, then the
// port number on each hub from the root down, joined by dots ("1-4.2"). A device keeps
// its port path when it re-enumerates, unlike its address.
#include <cstdint>
#include <span>
#include <string>

namespace drv {

// "1-4.2" for bus 1, ports {4, 2}; "usb1" for the root hub of bus 1 (no ports).
std::string UsbPortPath(uint8_t bus, std::span<const uint8_t> ports);

// The serial-number string the kernel read from the device at `portPath`, from
// <devicesDir>/<portPath>/serial, without its line end; empty when the device names
// none or the file cannot be read. Asks nothing of the device itself.
std::string SysfsSerial(const std::string& portPath,
                        const std::string& devicesDir = "/sys/bus/usb/devices");

}  // namespace drv
