// The device side of the driver core: device data, interface selection, transfers.
// The lock is held only to look a device up; the device itself is called without it.
#include <cstdint>

#include "platform/drv/Capture.h"
#include "platform/drv/DeviceInfoBuilder.h"
#include "platform/drv/DriverCore.h"

namespace drv {

DriverCore::DeviceEntry* DriverCore::FindDevice(uint32_t dwUniqueID) {
    for (auto& entry : devices_) {
        if (entry.dwUniqueID == dwUniqueID) {
            return &entry;
        }
    }
    return nullptr;
}

uint32_t DriverCore::GetDeviceData(void* record, uint32_t size) {
    if (size < sizeof(DeviceDataRecord)) {
        return kInvalidParameter;
    }
    auto* data = static_cast<DeviceDataRecord*>(record);
    std::lock_guard lock(mutex_);
    // The entry is used under the lock up to the end of BuildDeviceInfo, so it cannot be changed
    // or removed during the copy.
    const DeviceEntry* entry = FindDevice(data->dwUniqueID);
    if (entry == nullptr) {
        return kDeviceNotFound;
    }
    const uint32_t needed = DeviceInfoSize(entry->interface, entry->portPath);
    const uint32_t given = data->size;
    // The size field is always overwritten with the bytes needed, so a caller refused for a short
    // buffer can retry with exactly that amount; a null buffer only asks for the size.
    data->size = needed;
    if (data->buffer == nullptr) {
        return kSuccess;
    }
    const auto address = reinterpret_cast<uintptr_t>(data->buffer);
    // Requires max_align_t alignment, which is stricter than the pointer alignment the builder
    // states.
    if (given < needed || address % alignof(std::max_align_t) != 0) {
        return kInvalidParameter;
    }
    BuildDeviceInfo(data->buffer, entry->deviceDescriptor, entry->interface, entry->activeIndex,
                    entry->portPath);
    return kSuccess;
}

uint32_t DriverCore::SetInterface(void* record, uint32_t size) {
    if (size < sizeof(SetInterfaceRecord)) {
        return kInvalidParameter;
    }
    const auto* request = static_cast<const SetInterfaceRecord*>(record);
    std::shared_ptr<BusDevice> device;
    {
        std::lock_guard lock(mutex_);
        const DeviceEntry* entry = FindDevice(request->dwUniqueID);
        if (entry == nullptr) {
            return kDeviceNotFound;
        }
        // The shared_ptr copy keeps the device alive after the lock is released, even if Left
        // removes its entries during the call.
        device = entry->device;
    }
    // Called without the lock, because the device may block while it answers.
    const uint32_t status =
        device->SetInterface(request->interfaceNumber, request->alternateSetting);
    NoteHolder(device, status, true);
    if (status != kSuccess) {
        return status;
    }
    // Every entry of this device for that interface now reports the new setting.
    std::lock_guard lock(mutex_);
    for (auto& entry : devices_) {
        if (entry.device == device && entry.interface.number == request->interfaceNumber) {
            // If the device accepted a setting that is not among the parsed alternates,
            // activeIndex keeps its old value.
            if (auto index = entry.interface.IndexOf(request->alternateSetting)) {
                entry.activeIndex = *index;
            }
        }
    }
    return kSuccess;
}

uint32_t DriverCore::Transfer(void* record, uint32_t size) {
    if (size < sizeof(TransferRecord)) {
        return kInvalidParameter;
    }
    auto* request = static_cast<TransferRecord*>(record);
    std::shared_ptr<BusDevice> device;
    uint32_t interfaceNumber = 0;
    {
        std::lock_guard lock(mutex_);
        const DeviceEntry* entry = FindDevice(request->dwUniqueID);
        if (entry == nullptr) {
            return kDeviceNotFound;
        }
        device = entry->device;
        interfaceNumber = entry->interface.number;
    }
    // Checked after the lookup, so an unknown device reports kDeviceNotFound before a bad buffer
    // is reported.
    if (request->buffer == nullptr && request->length != 0) {
        return kInvalidParameter;
    }
    uint32_t done = 0;
    const uint32_t status =
        CapturedTransfer(device, interfaceNumber, request->pipe, request->read != 0,
                         static_cast<uint8_t*>(request->buffer), request->length, &done,
                         request->setup, request->timeoutMs);
    // bytesDone is written whatever the status, including after a failure or a time-out.
    request->bytesDone = done;
    // Pipe 0 is the control pipe; only a transfer on another pipe claims an interface for
    // NoteHolder.
    NoteHolder(device, status, request->pipe != 0);
    return status;
}

}  // namespace drv
