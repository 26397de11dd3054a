#pragma once
// Keeps one virtual projector's flash file (FlashStore.h) up to date while it runs.
//
// When: after a flash job's data is complete (StartChecksum), at the end of a job
// (ExitBootloader), when the projector leaves the bus, and at exit — each only when an
// erase or a block changed the flash since the last save. Not after every block: a
// 4 MB chip would be rewritten tens of thousands of times per job. The saves run on a
// thread of the keeper's own; requests that arrive while a save runs are merged into the
// next one. The checksum's answer waits for its save: once a program has seen a flash
// verified, the file holds it, whenever the simulator is stopped or killed. The other
// saves never hold up the projector.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "sim/Projector.h"

namespace sim::cli {

class FlashKeeper {
  public:
    using Report = std::function<void(const std::string& line)>;

    // Loads the file into the projector (before it is plugged in). `report` gets a
    // line for each failed save. Throws nothing; check Loaded().
    FlashKeeper(Projector& projector, std::string path, Report report);
    ~FlashKeeper();  // Finish()
    FlashKeeper(const FlashKeeper&) = delete;
    FlashKeeper& operator=(const FlashKeeper&) = delete;

    // False, with the reason in Error(), when the file could not be used.
    bool Loaded() const { return loaded_; }
    const std::string& Error() const { return error_; }
    const std::string& Path() const { return path_; }

    // From the projector's command and attach observers.
    void Command(const LoggedCommand& command);
    void Attach(bool attached);
    // Saves what is still unsaved and stops the thread.
    void Finish();

  private:
    // Returns the number the save that covers the changes so far will carry (0: none due).
    uint64_t RequestSave();
    void WaitForSave(uint64_t number);
    void Run();

    Projector& projector_;
    std::string path_;
    Report report_;
    bool loaded_ = false;
    std::string error_;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool dirty_ = false;      // changed since the last save began
    bool requested_ = false;  // a save is due
    bool stopping_ = false;
    uint64_t requestedSave_ = 0;  // number of the last save requested
    uint64_t endedSave_ = 0;      // number of the last save ended (written or failed)
    std::condition_variable saved_;
    std::thread thread_;
};

}  // namespace sim::cli
