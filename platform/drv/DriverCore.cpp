/*
 * Implements the process-wide driver core's entry points: opening and closing handles, dispatching
 * each request code to its handler, starting the bus backends, and the test seams and free
 * functions that reach the single instance. The buses start on the first open that is not refused,
 * so devices only begin to arrive once some caller has opened a handle. Call checks that the
 * handle is open and counts the code under the lock, then runs the handler without the lock;
 * handlers that need the state take it themselves. Closing a handle drops every event registration
 * it owns. DrvCall can wrap a single request in its own open and close.
 */
#include "platform/drv/DriverCore.h"

#include <cstring>
#include <string>

namespace drv {

DriverCore& DriverCore::Instance() {
    // Allocated once and never deleted, so no destructor runs at exit while bus threads or
    // notifier waits may still use it; C++ runs this initialization once even when first calls
    // race.
    static DriverCore* const core = new DriverCore;
    return *core;
}

Handle DriverCore::Open() {
    {
        std::lock_guard lock(mutex_);
        // A refused open issues no handle, leaves the buses unstarted and is counted for
        // RefusedOpens.
        if (unopenable_) {
            ++refusedOpens_;
            return kNoHandle;
        }
    }
    // StartBuses takes busMutex_, which must never be taken while mutex_ is held, so the first
    // lock is released before this call and a second one is taken after it.
    StartBuses();
    std::lock_guard lock(mutex_);
    // Handles count up from 1 and are not reused, so a handle closed earlier keeps failing the
    // openHandles_ check instead of reaching a new owner.
    const Handle handle = nextHandle_++;
    openHandles_.insert(handle);
    return handle;
}

void DriverCore::Close(Handle handle) {
    std::lock_guard lock(mutex_);
    // Closing a handle that is unknown or already closed does nothing.
    if (openHandles_.erase(handle) == 0) {
        return;
    }
    // A closed handle takes its registrations with it, as a process that ends without
    // unregistering would; their notifier waits end as stopped. A handle without any
    // (each transfer opens and closes one) wakes nobody.
    if (std::erase_if(registrations_,
                      [handle](const auto& r) { return r.second.owner == handle; }) != 0) {
        eventsChanged_.notify_all();
    }
}

uint32_t DriverCore::Call(uint32_t code, Handle handle, void* record, uint32_t size) {
    {
        std::lock_guard lock(mutex_);
        // A handle that was never opened or is already closed is refused before counting, so
        // RequestCount only reflects requests on open handles.
        if (openHandles_.count(handle) == 0) {
            return kInvalidDriverHandle;
        }
        ++requestCounts_[code];
    }
    // The null check comes after counting: a null record still shows in RequestCount for its code,
    // and so does an unknown code that ends in kInvalidIoctl.
    if (record == nullptr) {
        return kInvalidParameter;
    }
    switch (code) {
        case DrvVersion:
            return Version(record, size);
        case DrvDebugAdd:
            return DebugAdd(record, size);
        case DrvEventRegister:
            // Only EventRegister needs the handle, to record it as the registration's owner so
            // that Close can remove it.
            return EventRegister(handle, record, size);
        case DrvEventUnregister:
            return EventUnregister(record, size);
        case DrvNotifierEnable:
            return NotifierEnable(record, size);
        case DrvNotifierWait:
            return NotifierWait(record, size);
        case DrvNotifierDisable:
            return NotifierDisable(record, size);
        case DrvEventPull:
            return EventPull(record, size);
        case DrvEventSend:
            return EventSend(record, size);
        case DrvGetDeviceData:
            return GetDeviceData(record, size);
        case DrvSetInterface:
            return SetInterface(record, size);
        case DrvTransfer:
            return Transfer(record, size);
        default:
            return kInvalidIoctl;
    }
}

uint32_t DriverCore::Version(void* record, uint32_t size) {
    if (size < sizeof(VersionRecord)) {
        return kInvalidParameter;
    }
    auto* version = static_cast<VersionRecord*>(record);
    // Zeroing the whole record first leaves its last text byte zero, because strncpy writes at
    // most size-1 bytes; the text is therefore always terminated.
    std::memset(version, 0, sizeof(VersionRecord));
    {
        std::lock_guard lock(mutex_);
        version->version = reportedVersion_;
    }
    std::strncpy(version->text, "Ostrel USB driver stand-in", sizeof(version->text) - 1);
    return kSuccess;
}

uint32_t DriverCore::DebugAdd(void* record, uint32_t size) {
    if (size < sizeof(DebugAddRecord)) {
        return kInvalidParameter;
    }
    const auto* line = static_cast<const DebugAddRecord*>(record);
    // The text need not be terminated: never read past its 256 bytes.
    debugLog_.Add(std::string(line->text, strnlen(line->text, sizeof(line->text))));
    return kSuccess;
}

// ---- Buses ----

void DriverCore::StartBuses() {
    std::lock_guard lock(busMutex_);
    // Only the first call starts the buses. A bus added after that is started by AddBus instead.
    if (busesStarted_) {
        return;
    }
    busesStarted_ = true;
    // The virtual bus is started before any added bus.
    virtualBus_.Start(*this);
    for (auto& bus : buses_) {
        bus->Start(*this);
    }
}

void DriverCore::AddBus(std::unique_ptr<Bus> bus) {
    std::lock_guard lock(busMutex_);
    // A bus added after the buses started is started at once; one added earlier waits for
    // StartBuses. Both paths hold busMutex_, so each bus is started exactly once.
    if (busesStarted_) {
        bus->Start(*this);
    }
    buses_.push_back(std::move(bus));
}

// ---- Test seams ----

void DriverCore::SetReportedVersion(uint32_t version) {
    std::lock_guard lock(mutex_);
    reportedVersion_ = version;
}

void DriverCore::SetUnopenable(bool unopenable) {
    std::lock_guard lock(mutex_);
    unopenable_ = unopenable;
}

std::vector<Acknowledgement> DriverCore::Acknowledgements() const {
    std::lock_guard lock(mutex_);
    // A copy taken under the lock, oldest first.
    return {acknowledgements_.begin(), acknowledgements_.end()};
}

void DriverCore::ClearAcknowledgements() {
    std::lock_guard lock(mutex_);
    acknowledgements_.clear();
}

uint64_t DriverCore::RequestCount(uint32_t code) const {
    std::lock_guard lock(mutex_);
    auto found = requestCounts_.find(code);
    return found == requestCounts_.end() ? 0 : found->second;
}

uint64_t DriverCore::RefusedOpens() const {
    std::lock_guard lock(mutex_);
    return refusedOpens_;
}

size_t DriverCore::RegistrationCount() const {
    std::lock_guard lock(mutex_);
    return registrations_.size();
}

std::vector<uint32_t> DriverCore::DeviceIds() const {
    std::lock_guard lock(mutex_);
    std::vector<uint32_t> ids;
    for (const auto& entry : devices_) {
        // One id for each interface entry, so a device with two interfaces gives two ids.
        ids.push_back(entry.dwUniqueID);
    }
    return ids;
}

std::vector<PresentDevice> DriverCore::Present() const {
    std::lock_guard lock(mutex_);
    std::vector<PresentDevice> present;
    const BusDevice* previous = nullptr;
    for (const auto& entry : devices_) {
        // The interfaces of one device arrive together, one after another.
        if (entry.device.get() != previous) {
            // Byte 16 of the device descriptor is iSerialNumber. Deduplicating by comparison with
            // the previous entry works because Arrived pushes all interfaces of a device in one
            // loop under the lock; the taken flag comes from the device's first entry.
            present.push_back(PresentDevice{entry.portPath, entry.serial, entry.vendorId,
                                            entry.productId, entry.deviceDescriptor[16],
                                            entry.taken});
            previous = entry.device.get();
        }
    }
    return present;
}

std::vector<PresentDevice> DriverCore::PassedOver() const {
    std::lock_guard lock(mutex_);
    std::vector<PresentDevice> passed;
    for (const PassedOverDevice& entry : passedOver_) {
        // Only the port path and serial are known for a device that was passed over, because its
        // descriptors are never read; the other fields keep their defaults.
        PresentDevice device;
        device.portPath = entry.portPath;
        device.serial = entry.serial;
        passed.push_back(device);
    }
    return passed;
}

void DriverCore::NoteHolder(const std::shared_ptr<BusDevice>& device, uint32_t status,
                            bool claims) {
    // Only two outcomes change the flag: kTryAgain marks the device as taken, and a success on a
    // request that claims an interface marks it free. Example: a successful control transfer
    // (claims false) on a taken device leaves taken true.
    if (status != kTryAgain && !(claims && status == kSuccess)) {
        return;
    }
    std::lock_guard lock(mutex_);
    for (auto& entry : devices_) {
        // Every interface entry of the device gets the same flag.
        if (entry.device == device) {
            entry.taken = status == kTryAgain;
        }
    }
}

bool DriverCore::ControlAccepted(uint32_t dwUniqueID) const {
    std::lock_guard lock(mutex_);
    for (const auto& entry : devices_) {
        if (entry.dwUniqueID == dwUniqueID) {
            // Ids are unique because each one comes from nextUniqueId_; an unknown id, or the id
            // of a device that has left, gives false.
            return entry.controlAccepted;
        }
    }
    return false;
}

// ---- The free functions of Drv.h and Bus.h ----

Handle DrvOpen() {
    return DriverCore::Instance().Open();
}

void DrvClose(Handle handle) {
    DriverCore::Instance().Close(handle);
}

uint32_t DrvCall(uint32_t code, Handle handle, void* record, uint32_t size, bool fresh) {
    DriverCore& core = DriverCore::Instance();
    // With fresh, the handle argument is ignored. A new handle is opened and closed around this
    // one request, and a refused open yields kNoHandle, which fails below.
    if (fresh) {
        handle = core.Open();
    }
    if (handle == kNoHandle) {
        return kInvalidDriverHandle;
    }
    const uint32_t status = core.Call(code, handle, record, size);
    if (fresh) {
        // Closing also removes any registration made on this handle, so an EventRegister through a
        // fresh handle does not outlast the call.
        core.Close(handle);
    }
    return status;
}

void SetReportedVersion(uint32_t version) {
    DriverCore::Instance().SetReportedVersion(version);
}

void SetUnopenable(bool unopenable) {
    DriverCore::Instance().SetUnopenable(unopenable);
}

std::vector<std::string> DebugLog() {
    return DriverCore::Instance().Log().Lines();
}

void ClearDebugLog() {
    DriverCore::Instance().Log().Clear();
}

void ChooseDevice(const DeviceChoice& choice) {
    DriverCore::Instance().Chooser().Choose(choice);
}

DeviceChoice ChosenDevice() {
    return DriverCore::Instance().Chooser().Choice();
}

std::vector<PresentDevice> PresentDevices() {
    DriverCore& core = DriverCore::Instance();
    core.Close(core.Open());  // the buses start at the first open
    // While opens are refused, the kNoHandle passed to Close is ignored and the buses stay
    // unstarted unless an earlier open started them, so this list can be empty.
    return core.Present();
}

std::vector<PresentDevice> PassedOverDevices() {
    return DriverCore::Instance().PassedOver();
}

bool DeviceWanted(const std::string& portPath, const std::string& serial) {
    return DriverCore::Instance().Chooser().Wants(portPath, serial);
}

void AddBus(std::unique_ptr<Bus> bus) {
    DriverCore::Instance().AddBus(std::move(bus));
}

}  // namespace drv
