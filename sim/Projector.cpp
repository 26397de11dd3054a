/*
 * Wraps one Session, which owns the model, the answer queue and the restart thread, and forwards
 * every call either to the session (bus attachment, waits, attach observer) or to the session's
 * model (mode, status, faults, flash inspection, command log). The constructor starts the
 * session's thread and the destructor shuts it, which also leaves the bus. A config without a port
 * path is given a generated one before the session sees it.
 */
#include "sim/Projector.h"

#include <atomic>
#include <string>

#include "sim/Session.h"

namespace sim {
namespace {

// Fills an empty identity.portPath with "virtual-N", where N counts the unnamed projectors made so
// far in the process. The first two unnamed ones get "virtual-1" and "virtual-2"; a configured
// path is kept and does not advance the counter. The atomic keeps the count distinct across
// threads.
ProjectorConfig Named(ProjectorConfig config) {
    static std::atomic<unsigned> made{0};
    if (config.identity.portPath.empty()) {
        config.identity.portPath = "virtual-" + std::to_string(++made);
    }
    return config;
}

}  // namespace

// The session is built by make_shared because each attach hands its UsbDevice a shared_from_this
// of it; Start needs that ownership in place before the thread runs.
Projector::Projector(const ProjectorConfig& config)
    : session_(std::make_shared<Session>(Named(config))) {
    session_->Start();
}

// Shut stops the thread before unplugging, so no pending restart can attach again afterwards. A
// UsbDevice still held by the port keeps the session alive but answers kDeviceNotFound.
Projector::~Projector() {
    session_->Shut();
}

// If already attached, Plug returns at once, so this only changes the remembered port.
void Projector::PlugInto(drv::DevicePort& port) {
    session_->SetPort(&port);
    session_->Plug();
}

void Projector::Plug() {
    session_->Plug();
}
void Projector::Unplug() {
    session_->Unplug();
}
void Projector::Restart(Mode mode) {
    session_->Restart(mode);
}
bool Projector::IsPlugged() const {
    return session_->IsPlugged();
}
size_t Projector::ReadsWaiting() const {
    return session_->ReadsWaiting();
}
std::shared_ptr<drv::BusDevice> Projector::Device() const {
    return session_->Device();
}

bool Projector::WaitForAttach(std::optional<Mode> mode, uint32_t timeoutMs) const {
    return session_->WaitForAttach(mode, timeoutMs);
}

bool Projector::WaitForDetach(uint32_t timeoutMs) const {
    return session_->WaitForDetach(timeoutMs);
}

Mode Projector::CurrentMode() const {
    return model().CurrentMode();
}
uint16_t Projector::StatusWord() const {
    return model().StatusWord();
}
void Projector::SetInformation(const Information& information) {
    model().SetInformation(information);
}
void Projector::SetFaults(const Faults& faults) {
    model().SetFaults(faults);
}
// A default Faults carries no faults.
void Projector::ClearFaults() {
    model().SetFaults({});
}
Faults Projector::CurrentFaults() const {
    return model().CurrentFaults();
}

std::vector<uint8_t> Projector::ReadFlash(uint32_t offset, uint32_t size) const {
    return model().ReadFlash(offset, size);
}
std::vector<uint8_t> Projector::FlashContents() const {
    return model().FlashContents();
}
std::array<uint8_t, 4> Projector::ReportedRelease() const {
    return model().ReportedRelease();
}
void Projector::LoadFlash(uint32_t offset, std::span<const uint8_t> data) {
    model().LoadFlash(offset, data);
}
std::vector<size_t> Projector::ErasedSectors() const {
    return model().ErasedSectors();
}
FlashRange Projector::Range() const {
    return model().Range();
}
std::vector<LoggedCommand> Projector::CommandLog() const {
    return model().CommandLog();
}
void Projector::ClearCommandLog() {
    model().ClearCommandLog();
}
Counters Projector::Counts() const {
    return model().Counts();
}

void Projector::SetCommandObserver(Model::CommandObserver observer) {
    model().SetCommandObserver(std::move(observer));
}

void Projector::SetAttachObserver(std::function<void(Mode, bool)> observer) {
    session_->SetAttachObserver(std::move(observer));
}

Model& Projector::model() {
    return session_->model();
}
const Model& Projector::model() const {
    return session_->model();
}

}  // namespace sim
