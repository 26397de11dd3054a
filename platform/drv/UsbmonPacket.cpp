/*
 * Builds the binary records that Linux's USB monitor writes for a transfer. `Common` fills the
 * header fields that a submission and its completion share. `UsbmonSubmission` and
 * `UsbmonCompletion` then set the status, the length and the direction flag. `Record` appends the
 * data to the header, keeping at most kUsbmonDataLimit bytes. A submission carries OUT data and a
 * completion carries IN data, so each transfer's payload appears in exactly one of its two
 * records.
 */
#include "platform/drv/UsbmonPacket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/drv/DrvStatus.h"

namespace drv {
namespace {

#pragma pack(push, 1)
// Packed so the fields follow each other with no padding; the static_assert below fails the build
// if the layout stops being exactly kUsbmonHeaderSize bytes.
struct Header {
    uint64_t id;
    uint8_t type;          // 'S' submission, 'C' completion
    uint8_t transferType;  // 0 isochronous, 1 interrupt, 2 control, 3 bulk
    uint8_t endpoint;      // with 0x80 for IN
    uint8_t device;
    uint16_t bus;
    uint8_t setupFlag;  // 0: the setup field holds a control request
    uint8_t dataFlag;   // 0: data follows the header
    int64_t seconds;
    int32_t microseconds;
    int32_t status;
    uint32_t length;          // bytes asked for (submission) or moved (completion)
    uint32_t capturedLength;  // data bytes that follow
    uint8_t setup[8];
    int32_t interval;
    int32_t startFrame;
    uint32_t transferFlags;
    uint32_t descriptorCount;
};
#pragma pack(pop)
static_assert(sizeof(Header) == kUsbmonHeaderSize);

constexpr uint8_t kControl = 2;
constexpr uint8_t kBulk = 3;

struct StatusErrno {
    uint32_t status;
    int32_t error;
};
// Searched linearly by UsbmonStatus; a driver status missing from this table reports -EIO.
constexpr StatusErrno kStatusErrnos[] = {
    {kSuccess, 0},
    {kUsbdStall, -EPIPE},
    {kTimeout, -ETIMEDOUT},
    {kCancelled, -ECONNRESET},
    {kDeviceNotFound, -ENODEV},
    {kInvalidPipeNumber, -EINVAL},
    {kOperationFailed, -EPROTO},
};

// The projector's pipes are bulk; only the default control pipe differs.
Header Common(const UsbmonTransfer& transfer, uint8_t type, UsbmonTime time) {
    // Value-initialised, so every field not set below (status, length, setup, interval,
    // startFrame, transferFlags, descriptorCount, capturedLength) starts at zero.
    Header header{};
    header.id = transfer.id;
    header.type = type;
    header.transferType = transfer.pipe == 0 ? kControl : kBulk;
    // Only the low four bits of `pipe` become the endpoint number, and the direction bit comes
    // from `read` alone: pipe 0x81 with read false gives endpoint 0x01.
    header.endpoint = static_cast<uint8_t>((transfer.pipe & 0x0F) | (transfer.read ? 0x80 : 0));
    header.device = transfer.device;
    header.bus = transfer.bus;
    // '-' means no setup packet; a control submission replaces it with 0 when it copies a request.
    header.setupFlag = '-';
    header.seconds = time.seconds;
    header.microseconds = static_cast<int32_t>(time.microseconds);
    return header;
}

std::vector<uint8_t> Record(Header header, const uint8_t* data, uint32_t dataLength) {
    // A null `data` keeps nothing even when dataLength is large, while the length field still
    // tells the whole size; a 300000-byte read keeps 262080 bytes.
    const uint32_t kept = data != nullptr ? std::min(dataLength, kUsbmonDataLimit) : 0;
    header.capturedLength = kept;
    if (kept > 0) {
        // With no data kept, dataFlag stays at the '<' or '>' the caller set; 0 announces that
        // data follows.
        header.dataFlag = 0;
    }
    std::vector<uint8_t> record(sizeof header + kept);
    std::memcpy(record.data(), &header, sizeof header);
    if (kept > 0) {
        std::memcpy(record.data() + sizeof header, data, kept);
    }
    return record;
}

}  // namespace

int32_t UsbmonStatus(uint32_t status) {
    for (const StatusErrno& entry : kStatusErrnos) {
        if (entry.status == status) {
            return entry.error;
        }
    }
    return -EIO;
}

std::vector<uint8_t> UsbmonSubmission(const UsbmonTransfer& transfer, uint32_t length,
                                      const uint8_t* data, UsbmonTime time) {
    Header header = Common(transfer, 'S', time);
    // A submission is always reported as still in progress.
    header.status = -EINPROGRESS;
    header.length = length;
    header.dataFlag = transfer.read ? '<' : '>';
    // The setup packet is copied only on pipe 0 and only when one is given; otherwise setupFlag
    // stays '-'.
    if (transfer.pipe == 0 && transfer.setup != nullptr) {
        header.setupFlag = 0;
        std::memcpy(header.setup, transfer.setup, sizeof header.setup);
    }
    // An IN submission passes no data, so its record shows only how many bytes were asked for.
    return Record(header, transfer.read ? nullptr : data, length);
}

std::vector<uint8_t> UsbmonCompletion(const UsbmonTransfer& transfer, uint32_t status,
                                      uint32_t done, const uint8_t* data, UsbmonTime time) {
    Header header = Common(transfer, 'C', time);
    header.status = UsbmonStatus(status);
    header.length = done;
    header.dataFlag = transfer.read ? '<' : '>';
    // Only a read's completion carries bytes, and `done` caps how many are taken from `data`.
    return Record(header, transfer.read ? data : nullptr, done);
}

}  // namespace drv
