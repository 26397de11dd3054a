#pragma once
// Transfers as Linux's USB monitor records them in its binary form (the 64-byte
// usbmon_packet header of Documentation/usb/usbmon.rst, then the data): the pcap link
// type LINKTYPE_USB_LINUX_MMAPPED. One record for a transfer's submission and one for
// its completion, paired by their URB id.
#include <cstdint>
#include <span>
#include <vector>

namespace drv {

constexpr uint32_t kLinkTypeUsbLinuxMmapped = 220;
constexpr size_t kUsbmonHeaderSize = 64;
// The most data bytes a record keeps; the length fields still tell the whole length.
constexpr uint32_t kUsbmonDataLimit = 256 * 1024 - kUsbmonHeaderSize;

// What both records of one transfer share.
struct UsbmonTransfer {
    uint64_t id;           // pairs submission and completion
    uint16_t bus;          // bus number
    uint8_t device;        // device address
    uint32_t pipe;         // endpoint address; 0 = the default control pipe
    bool read;             // from the device
    const uint8_t* setup;  // the 8-byte control request on pipe 0, else null
};

struct UsbmonTime {
    int64_t seconds;
    uint32_t microseconds;
};

// The submission: an OUT transfer carries its data, an IN transfer only its length.
std::vector<uint8_t> UsbmonSubmission(const UsbmonTransfer& transfer, uint32_t length,
                                      const uint8_t* data, UsbmonTime time);
// The completion with the driver status and the bytes moved; an IN transfer carries them.
std::vector<uint8_t> UsbmonCompletion(const UsbmonTransfer& transfer, uint32_t status,
                                      uint32_t done, const uint8_t* data, UsbmonTime time);

// The negative errno a Linux host controller reports for a driver status (0 for success).
int32_t UsbmonStatus(uint32_t status);

}  // namespace drv
