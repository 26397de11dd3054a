#pragma once
// The USB device access library: driver contexts with a notifier thread that reports
// attach and detach events, the process-wide device list, and per-device operations.
// Every operation reports failure as a status code (texts: StatusText) and shows nothing.
#include <cstdint>

#include "platform/drv/DeviceInfo.h"

namespace usb {

struct DriverContext;
struct DeviceContext;

// The value of a driver handle that names no driver context.
inline DriverContext* const kNoDriverContext =
    reinterpret_cast<DriverContext*>(~static_cast<uintptr_t>(0));

using AttachCallback = int (*)(DeviceContext* device, DeviceInfo* info, void* context);
using DetachCallback = void (*)(DeviceContext* device, void* context);
using PowerCallback = int (*)(DeviceContext* device, uint32_t powerEvent, void* context);

struct EventTable {
    AttachCallback attach;  // returns bControlDevice: non-zero takes the device
    DetachCallback detach;
    PowerCallback power;
    void* context;
};

struct MatchEntry {
    uint16_t vendorId;
    uint16_t productId;
    uint8_t further[6];
};

// Event options.
constexpr uint32_t kAcknowledge = 1;    // every pulled event is sent back to the driver
constexpr uint32_t kAcceptControl = 2;  // added to an attach event the program took

uint32_t WDU_Init(DriverContext** handle, const MatchEntry* table, uint32_t entries,
                  const EventTable* events, uint32_t options);
void WDU_Uninit(DriverContext* handle);

uint32_t WDU_GetDeviceInfo(DeviceContext* device, DeviceInfo** info);
void WDU_ReleaseDeviceInfo(DeviceInfo* info);

uint32_t WDU_SetInterface(DeviceContext* device, uint32_t interfaceNumber,
                          uint32_t alternateSetting);
uint32_t WDU_PipeTransfer(DeviceContext* device, uint32_t pipe, uint32_t read, uint32_t options,
                          void* buffer, uint32_t length, uint32_t* bytesDone, const uint8_t* setup,
                          uint32_t timeoutMs);
uint32_t WDU_ControlTransfer(DeviceContext* device, uint32_t read, uint32_t options, void* buffer,
                             uint32_t length, uint32_t* bytesDone, const uint8_t* setup,
                             uint32_t timeoutMs);

}  // namespace usb
