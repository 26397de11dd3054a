// The event side of the driver core: registrations, notifier waits, pulling and
// acknowledging events, and the devices that arrive and leave.
#include <algorithm>
#include <cstring>

#include "platform/drv/DriverCore.h"

namespace drv {

bool DriverCore::Matches(const Registration& registration, uint16_t vendorId, uint16_t productId) {
    return std::any_of(registration.matches.begin(), registration.matches.end(),
                       [&](const MatchRecord& m) {
                           // Zero in either field of a match record is a wildcard. Example: {0, 0}
                           // matches every device, and {0x1234, 0} matches any product with vendor
                           // id 0x1234. A registration matches if any one of its records fits.
                           return (m.vendorId == 0 || m.vendorId == vendorId) &&
                                  (m.productId == 0 || m.productId == productId);
                       });
}

DriverCore::Registration* DriverCore::FindRegistration(uint32_t handle) {
    auto found = registrations_.find(handle);
    return found == registrations_.end() ? nullptr : &found->second;
}

void DriverCore::Queue(const DeviceEntry& entry, uint32_t action) {
    // The alternate setting is byte 3 (bAlternateSetting) of the active alternate's interface
    // descriptor, so the event carries the setting in use at the time it is queued.
    const PendingEvent event{action,
                             entry.dwUniqueID,
                             entry.vendorId,
                             entry.productId,
                             entry.interface.number,
                             entry.interface.alternates[entry.activeIndex].interfaceDescriptor[3]};
    for (auto& [handle, registration] : registrations_) {
        // Action 0 bypasses each registration's mask but still has to pass the vendor and product
        // match.
        const bool wanted = action == 0 || (registration.mask & action) != 0;
        if (wanted && Matches(registration, entry.vendorId, entry.productId)) {
            registration.pending.push_back(event);
        }
    }
    // Every waiter wakes and rechecks its own predicate, including waiters whose registration got
    // nothing.
    eventsChanged_.notify_all();
}

uint32_t DriverCore::EventRegister(Handle handle, void* record, uint32_t size) {
    if (size < sizeof(EventRecord)) {
        return kInvalidParameter;
    }
    auto* event = static_cast<EventRecord*>(record);
    // The version, a nonzero matchCount and a size large enough for matchCount trailing match
    // records are all checked before MatchesOf reads them.
    if (event->version != kEventRecordVersion || event->matchCount == 0 ||
        size < EventRecordSize(event->matchCount)) {
        return kInvalidParameter;
    }
    const MatchRecord* matches = MatchesOf(event);
    std::lock_guard lock(mutex_);
    // Registration ids start at 1 and are not reused. The id goes back in event->handle and is the
    // value that the later event and notifier requests pass as their handle.
    const uint32_t id = nextRegistration_++;
    Registration& registration = registrations_[id];
    registration.owner = handle;
    registration.mask = event->action;
    registration.options = event->options;
    registration.busType = event->busType;
    registration.matches.assign(matches, matches + event->matchCount);
    // Devices already present are reported to a new registration as attached.
    if ((registration.mask & kActionAttach) != 0) {
        for (const auto& entry : devices_) {
            if (Matches(registration, entry.vendorId, entry.productId)) {
                registration.pending.push_back(PendingEvent{
                    kActionAttach, entry.dwUniqueID, entry.vendorId, entry.productId,
                    entry.interface.number,
                    entry.interface.alternates[entry.activeIndex].interfaceDescriptor[3]});
            }
        }
    }
    event->handle = id;
    return kSuccess;
}

uint32_t DriverCore::EventUnregister(void* record, uint32_t size) {
    if (size < sizeof(EventRecord)) {
        return kInvalidParameter;
    }
    const auto* event = static_cast<const EventRecord*>(record);
    std::lock_guard lock(mutex_);
    // Any pending events go with the registration; a notifier wait on it wakes and reports
    // stopped.
    if (registrations_.erase(event->handle) == 0) {
        return kInvalidHandle;
    }
    eventsChanged_.notify_all();
    return kSuccess;
}

uint32_t DriverCore::NotifierEnable(void* record, uint32_t size) {
    return SetNotifierEnabled(record, size, true);
}

uint32_t DriverCore::NotifierDisable(void* record, uint32_t size) {
    return SetNotifierEnabled(record, size, false);
}

uint32_t DriverCore::SetNotifierEnabled(void* record, uint32_t size, bool enabled) {
    if (size < sizeof(NotifierRecord)) {
        return kInvalidParameter;
    }
    auto* notifier = static_cast<NotifierRecord*>(record);
    std::lock_guard lock(mutex_);
    Registration* registration = FindRegistration(notifier->handle);
    if (registration == nullptr) {
        return kInvalidHandle;
    }
    // A disable is sticky until the next enable: a wait that starts after it ends at once.
    registration->notifierEnabled = enabled;
    // Enabling clears the stopped flag, so one enable undoes an earlier disable.
    registration->notifierStopped = !enabled;
    if (!enabled) {
        eventsChanged_.notify_all();
    }
    return kSuccess;
}

uint32_t DriverCore::NotifierWait(void* record, uint32_t size) {
    if (size < sizeof(NotifierRecord)) {
        return kInvalidParameter;
    }
    auto* notifier = static_cast<NotifierRecord*>(record);
    std::unique_lock lock(mutex_);
    // WakeNotifiers raises the generation, so every wait that began before that ends with state 2
    // even when nothing is pending; a wait that starts afterwards does not see the old wake.
    const uint64_t generation = wakeGeneration_;
    // A registration that is gone, or whose notifier is not enabled, counts as stopped:
    // the waiting thread has nothing more to wait for.
    eventsChanged_.wait(lock, [&] {
        const Registration* r = FindRegistration(notifier->handle);
        return r == nullptr || !r->notifierEnabled || r->notifierStopped || !r->pending.empty() ||
               wakeGeneration_ != generation;
    });
    // The predicate repeats these checks, so they also cover spurious wakeups. Stopped is checked
    // before pending, so a disabled or unregistered notifier reports stopped even when events are
    // queued.
    const Registration* registration = FindRegistration(notifier->handle);
    if (registration == nullptr || !registration->notifierEnabled ||
        registration->notifierStopped) {
        notifier->state = kNotifierStopped;
        notifier->pendingEvents = 0;
    } else if (!registration->pending.empty()) {
        notifier->state = kNotifierEventPending;
        // The count of queued events: a wait consumes none of them, and EventPull removes them one
        // at a time.
        notifier->pendingEvents = static_cast<uint32_t>(registration->pending.size());
    } else {
        notifier->state = kNotifierWokenWithoutEvent;
        notifier->pendingEvents = 0;
    }
    return kSuccess;
}

uint32_t DriverCore::EventPull(void* record, uint32_t size) {
    if (size < sizeof(EventRecord)) {
        return kInvalidParameter;
    }
    auto* event = static_cast<EventRecord*>(record);
    std::lock_guard lock(mutex_);
    Registration* registration = FindRegistration(event->handle);
    if (registration == nullptr) {
        return kInvalidHandle;
    }
    // Options and busType come from the registration even when nothing is pending; an empty queue
    // answers action 0 and id 0 and leaves the other fields as the caller sent them.
    event->options = registration->options;
    event->busType = registration->busType;
    if (registration->pending.empty()) {
        event->action = 0;
        event->dwUniqueID = 0;
        return kSuccess;
    }
    // Events come out in the order they were queued.
    const PendingEvent pending = registration->pending.front();
    registration->pending.pop_front();
    event->action = pending.action;
    event->dwUniqueID = pending.dwUniqueID;
    event->vendorId = pending.vendorId;
    event->productId = pending.productId;
    event->interfaceNumber = pending.interfaceNumber;
    event->alternateSetting = pending.alternateSetting;
    return kSuccess;
}

uint32_t DriverCore::EventSend(void* record, uint32_t size) {
    if (size < sizeof(EventRecord)) {
        return kInvalidParameter;
    }
    const auto* event = static_cast<const EventRecord*>(record);
    std::lock_guard lock(mutex_);
    if (FindRegistration(event->handle) == nullptr) {
        return kInvalidHandle;
    }
    // Keeps at most kAcknowledgementsKept (1000) entries: the 1001st drops the oldest.
    if (acknowledgements_.size() == kAcknowledgementsKept) {
        acknowledgements_.pop_front();
    }
    acknowledgements_.push_back(
        Acknowledgement{event->handle, event->action, event->dwUniqueID, event->options});
    // Only an attach acknowledgement changes controlAccepted, and it clears the flag when the
    // accept-control option bit is absent. An acknowledgement for an unknown id is recorded but
    // changes no device.
    if (event->action == kActionAttach) {
        if (DeviceEntry* entry = FindDevice(event->dwUniqueID)) {
            entry->controlAccepted = (event->options & kOptionAcceptControl) != 0;
        }
    }
    return kSuccess;
}

// ---- Devices arriving and leaving ----

void DriverCore::Arrived(const std::shared_ptr<BusDevice>& device) {
    const std::string portPath = device->PortPath();
    const std::string serial = device->SerialNumber();
    // The choice is checked before any descriptor is read, so another program's device is not
    // queried at all.
    if (!chooser_.Wants(portPath, serial)) {
        // Another program's device: never attached here, only named to a user who asked
        // for one that is not there.
        std::lock_guard lock(mutex_);
        passedOver_.push_back(PassedOverDevice{device, portPath, serial});
        return;
    }
    // Descriptors are read without the lock: a device may take its time to answer.
    const std::vector<uint8_t> deviceDescriptor = device->DeviceDescriptor();
    const std::vector<uint8_t> configuration = device->ConfigurationDescriptor();
    const auto interfaces = ParseConfiguration(configuration);
    // Byte 1 of a device descriptor is bDescriptorType, which is 1 for a device descriptor.
    if (deviceDescriptor.size() < 18 || deviceDescriptor[1] != 1 || !interfaces) {
        debugLog_.Add("drv: a device with unreadable descriptors was ignored");
        return;
    }
    std::lock_guard lock(mutex_);
    // Checked after the unlocked reads: if the same device arrives twice, the second arrival adds
    // nothing.
    if (std::any_of(devices_.begin(), devices_.end(),
                    [&](const DeviceEntry& e) { return e.device == device; })) {
        return;
    }
    for (const InterfaceLayout& interface : *interfaces) {
        DeviceEntry entry;
        entry.device = device;
        // Ids start at 0x100 and count up for each interface entry, so the two interfaces of one
        // device get consecutive ids.
        entry.dwUniqueID = nextUniqueId_++;
        std::copy_n(deviceDescriptor.begin(), 18, entry.deviceDescriptor.begin());
        // The ids are little-endian in the descriptor: bytes 8 and 9 of 0x34 and 0x12 give vendor
        // id 0x1234.
        entry.vendorId = static_cast<uint16_t>(deviceDescriptor[8] | (deviceDescriptor[9] << 8));
        entry.productId = static_cast<uint16_t>(deviceDescriptor[10] | (deviceDescriptor[11] << 8));
        entry.interface = interface;
        entry.portPath = portPath;
        entry.serial = serial;
        // A device starts in alternate setting 0 of each interface (USB 2.0, 9.1.1.5).
        entry.activeIndex = interface.IndexOf(0).value_or(0);
        devices_.push_back(std::move(entry));
        // Each attach is queued right after its own entry is pushed, because Queue reads the
        // entry.
        Queue(devices_.back(), kActionAttach);
    }
}

void DriverCore::Left(const std::shared_ptr<BusDevice>& device) {
    std::lock_guard lock(mutex_);
    std::erase_if(passedOver_, [&](const PassedOverDevice& e) { return e.device == device; });
    // Detach events are queued before the entries are erased, because Queue reads each entry. A
    // device that was only passed over is just dropped from that list, with no event.
    for (const auto& entry : devices_) {
        if (entry.device == device) {
            Queue(entry, kActionDetach);
        }
    }
    std::erase_if(devices_, [&](const DeviceEntry& e) { return e.device == device; });
}

void DriverCore::InjectEvent(uint32_t dwUniqueID, uint32_t action) {
    std::lock_guard lock(mutex_);
    // For a present device, Queue filters by mask and match except for action 0. For an unknown
    // id, only action 0 does anything: it queues an all-zero event to every registration with no
    // match check.
    if (const DeviceEntry* entry = FindDevice(dwUniqueID)) {
        Queue(*entry, action);
    } else if (action == 0) {
        for (auto& [handle, registration] : registrations_) {
            registration.pending.push_back(PendingEvent{0, 0, 0, 0, 0, 0});
        }
        eventsChanged_.notify_all();
    }
}

void DriverCore::WakeNotifiers() {
    std::lock_guard lock(mutex_);
    ++wakeGeneration_;
    eventsChanged_.notify_all();
}

}  // namespace drv
