#pragma once
// The USB capture: every control and bulk transfer that reaches a device, with its
// submission and its completion, written to a pcap file that Wireshark and tshark read
// (Linux USB link type, platform-clock time stamps). The driver core and the
// simulator's device port run their transfers through CapturedTransfer, so every bus is
// covered and nothing above the driver knows of it.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/drv/Bus.h"

namespace drv {

// Starts writing every transfer of this process to `path` (a capture already running
// ends first). "" on success, else the reason, fit to show after the program's name.
std::string StartCapture(const std::string& path);
// Ends the capture; the file stays readable as it is.
void StopCapture();
bool Capturing();

// BusDevice::Transfer on `device`; while a capture runs, recorded before and after.
uint32_t CapturedTransfer(const std::shared_ptr<BusDevice>& device, uint32_t interfaceNumber,
                          uint32_t pipe, bool read, uint8_t* buffer, uint32_t length,
                          uint32_t* done, const uint8_t* setup, uint32_t timeoutMs);

}  // namespace drv
