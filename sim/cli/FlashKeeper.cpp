/*
 * Keeps the flash file in step on a worker thread. Command and Attach mark the flash dirty or ask
 * for a save, and RequestSave numbers each request. Run snapshots and writes the flash outside the
 * lock, and WaitForSave blocks until a given save has ended.
 */
#include "sim/cli/FlashKeeper.h"

#include "sim/cli/FlashStore.h"

namespace sim::cli {

FlashKeeper::FlashKeeper(Projector& projector, std::string path, Report report)
    : projector_(projector), path_(std::move(path)), report_(std::move(report)) {
    const auto data = LoadFlashFile(path_, projector_.model().FlashSize(), error_);
    // With no thread started, RequestSave always returns 0 and Finish returns at once.
    if (!data) {
        return;
    }
    projector_.LoadFlash(0, *data);
    loaded_ = true;
    thread_ = std::thread([this] { Run(); });
}

FlashKeeper::~FlashKeeper() {
    Finish();
}

void FlashKeeper::Command(const LoggedCommand& command) {
    if (!command.executed) {
        return;
    }
    switch (command.command) {
        case sim::Command::EraseSector:
        case sim::Command::WriteFlashBlock: {
            std::lock_guard lock(mutex_);
            dirty_ = true;
            break;
        }
        case sim::Command::StartChecksum:
            // With nothing dirty, RequestSave returns 0 and this wait ends at once.
            WaitForSave(RequestSave());
            break;
        case sim::Command::ExitBootloader:
            RequestSave();
            break;
        default:
            break;
    }
}

void FlashKeeper::Attach(bool attached) {
    if (!attached) {
        RequestSave();
    }
}

uint64_t FlashKeeper::RequestSave() {
    std::lock_guard lock(mutex_);
    if (dirty_ && thread_.joinable() && !stopping_) {
        // A request Run has not yet taken shares its number: with save 4 pending, another request
        // also gets 4; once Run takes it, the next gets 5.
        if (!requested_) {
            requested_ = true;
            ++requestedSave_;
        }
        changed_.notify_all();
        return requestedSave_;
    }
    return 0;
}

void FlashKeeper::WaitForSave(uint64_t number) {
    std::unique_lock lock(mutex_);
    // Also ends on a failed save, which sets endedSave_ too, and once Finish starts stopping.
    saved_.wait(lock, [&] { return endedSave_ >= number || stopping_; });
}

void FlashKeeper::Finish() {
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) {
            return;
        }
        stopping_ = true;
        // Turns unsaved changes into one last request, which Run carries out before it acts on
        // stopping_.
        requested_ = requested_ || dirty_;
        changed_.notify_all();
        saved_.notify_all();
    }
    thread_.join();
}

void FlashKeeper::Run() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return requested_ || stopping_; });
        if (!requested_) {
            return;
        }
        requested_ = false;
        dirty_ = false;  // changes from here on are saved by a later request
        const uint64_t number = requestedSave_;
        lock.unlock();
        const std::vector<uint8_t> contents = projector_.FlashContents();
        std::string error;
        if (!SaveFlashFile(path_, contents, error)) {
            report_("flash file not saved: " + error);
            lock.lock();
            dirty_ = true;  // still unsaved: the next request (or exit) tries again
            endedSave_ = number;
            saved_.notify_all();
            continue;
        }
        lock.lock();
        endedSave_ = number;
        saved_.notify_all();
    }
}

}  // namespace sim::cli
