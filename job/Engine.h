#pragma once
// The flash job without a window: the start checks and the older-release rule, the job's
// states, the erase of the firmware area or the logo's sectors, the writer thread, the
// checksum comparison, the projector's restart, the job's new start after the projector
// left it mid-write, and the process-log record. A front end (the main window, the command
// line) answers the confirmations and shows what the engine reports through Frontend.
//
// The front end calls Tick every 1000 ms of the platform clock (or sooner: at each
// plat::Nudge, which the engine gives when its writer thread ends); each call takes one
// step of the state machine. Start, Tick, CanBeLeft, WaitsForProjector, Leave and Abandon belong
// to one thread (the front end's); RequestAbandon may come from any thread or a signal
// handler; the writer thread only reports progress and status lines. Every ending reports
// what the flash holds (Result::flash) and says it on its status line.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/info/FlashState.h"
#include "job/JobRecord.h"
#include "job/SharedBytes.h"

namespace job {

// The three confirmations of a start, in the order they are asked.
enum class Question { OlderRelease, StartErase, Irreversible };

// Bytes of the write: `done` is the file offset reached (the start offset while nothing
// was sent yet), `total` the size of the job's data.
struct Progress {
    int64_t done = 0;
    int64_t total = 0;
    double elapsedSeconds = 0;
};

enum class Outcome {
    Verified,         // every byte acknowledged and the projector's checksum equal to the host's
    ChecksumInvalid,  // written, but the checksums differ or the write could not prove itself
    Failed,           // ended by an erase that failed, too many new starts, or no progress
    Left,             // ended by the user (Leave, Abandon); the flash state says what changed
    Refused,          // the start checks or a confirmation said no: nothing was sent
};

struct Result {
    Outcome outcome = Outcome::Failed;
    std::string status;          // the final status line as the window shows it
    uint32_t checksum = 0;       // the projector's flash checksum (0 when none was read)
    uint32_t imageChecksum = 0;  // the host's sum of the bytes the projector acknowledged
    double seconds = 0;          // the whole job, from the start to the result
    // What the flash holds at the end. Untouched when no erase command was sent in the
    // job, its new starts included; the status line of every ending after the start says
    // it in words (info::FlashStateWords).
    info::FlashState flash = info::FlashState::Untouched;
    // Refused because the data cannot go to this projector (layout, size, logo address).
    bool unfit = false;
};

// What a front end provides. Everything but ProgressChanged, Status and Message is called
// on the thread that calls Start and Tick; those three may also come from the writer
// thread (Message when a MessageRoute carries a box of the link raised during the write).
class Frontend {
  public:
    virtual ~Frontend() = default;
    // A confirmation; true for OK.
    virtual bool Ask(Question question, const std::string& text, const std::string& caption) = 0;
    // The status line, exact text with its blanks (the process log records it as it stands).
    virtual void Status(const std::string& line) = 0;
    virtual void StateChanged(State state) = 0;
    virtual void ProgressChanged(const Progress& progress) = 0;
    // What the window shows as a message box (OK only).
    virtual void Message(const std::string& text, const std::string& caption) = 0;
    // The job has ended (also for a refused start).
    virtual void Finished(const Result& result) = 0;

    // Moving the projector into and out of its bootloader. The defaults do it through the
    // link and report failures through Message; the window runs its own handlers instead.
    virtual void EnterBootloader();
    virtual void ExitBootloader();
    // Each step while the projector has not yet entered programming mode.
    virtual void WaitingForProgrammingMode() {}
    // The erase's progress, sector by sector from `top` down to `first`; EraseEnded comes
    // when the gauge goes back to the bytes of the write.
    virtual void EraseStarted(int /*top*/, int /*first*/) {}
    virtual void SectorErased(int /*index*/) {}
    virtual void EraseEnded() {}
    // The checksum line of the verify step: first the host's sum, then with the verdict.
    virtual void ChecksumShown(const std::string& /*label*/) {}
    // Waits until `finished` holds, while a job's writer thread winds down; the writer may
    // be calling this front end meanwhile (the window serves such calls as it waits).
    virtual void WaitForWorker(const std::function<bool()>& finished);
};

// What the projector told about itself when it was last seen in its application.
struct Projector {
    // Packed high byte first: year, month, day, revision; unset when the projector did not
    // answer (no image then counts as older).
    std::optional<uint32_t> release;
    std::optional<uint32_t> logoAddress;  // the splash logo's device address, when reported
    bool model7616 = false;
    uint32_t displayWidth = 1024;
    uint32_t displayHeight = 768;
    // The process log's lines about the projector, as the window shows them.
    std::string description;
    std::string releaseLine;
    std::string versionLine;
    std::string lifeLine;
};

// The bytes a job flashes, exactly as loaded: a checked firmware image or an encoded logo.
struct Source {
    enum class Kind { Firmware, Logo };
    Kind kind = Kind::Firmware;
    SharedBytes bytes;
    std::string fileName;                  // the chosen file, for the process log
    std::optional<uint32_t> imageRelease;  // a firmware image's packed release
    // The projector a logo was encoded for: it is flashed to no other kind.
    bool logoModel7616 = false;
    uint32_t logoWidth = 0;
    uint32_t logoHeight = 0;
};

struct Options {
    bool skipBoot = false;      // "Skip boot code " (firmware only: the boot area is spared)
    bool reset = true;          // "Reset target after downlaod"
    uint32_t blockDelayMs = 0;  // a pause after each acknowledged block
    bool processLog = true;     // record the job in the process log
    // After the reset, the wait before the job ends, for the projector to leave the bus
    // and restart (the window's). A front end that watches the projector come back itself
    // sets it to 0.
    uint32_t afterResetWaitMs = 3000;
};

struct Request {
    Source source;
    Projector projector;
    Options options;
};

class Engine {
  public:
    Engine();
    ~Engine();  // waits for a writer thread that still runs
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Runs the start checks and asks the confirmations; true when the job has begun (its
    // first Tick enters the bootloader). On false nothing was sent and Finished reported
    // Outcome::Refused (nothing is reported while a job still runs). `frontend` must
    // outlive the job.
    bool Start(Frontend& frontend, Request request);
    // One step of the state machine; none while no projector is attached, but for taking
    // a write the projector left back to the start. Front ends tick also while no projector
    // is attached: a job that has made no progress (no erased sector, no acknowledged
    // block) for kNoProgressLimitMs ends here as Failed, and an abandon asked for with
    // RequestAbandon is carried out here.
    void Tick();
    // A job has started and has not ended.
    bool Busy() const;
    // The job waits for the projector before any erase command was sent: leaving it
    // changes nothing.
    bool CanBeLeft() const;
    // The job waits for the projector: before the erase (CanBeLeft), or after it for a
    // projector that went away or is starting again. A front end may offer to stop waiting.
    bool WaitsForProjector() const;
    // Ends a job that WaitsForProjector (Outcome::Left); false when it does not wait.
    // Before the erase the status is "Flash job ended before the erase: nothing was
    // changed."; after it "Left by the user! " and the flash's words, with a Message
    // saying that the projector must be flashed again before it is switched off.
    bool Leave();
    // A job that switched the projector into its bootloader and ended before the erase
    // (left, refused) restarts it into its application: at once when it is there in its
    // bootloader, else at the Tick that finds it there. True until then (or until it is
    // seen back in its application by itself).
    bool Restoring() const;
    // Ends the running job at once, whatever it is doing (Outcome::Left, with the words of
    // Leave): the writer sends no block after the one in flight and reports nothing more,
    // nothing more is sent to the projector (no reset: a projector left in its bootloader
    // can be flashed again), and Finished reports what the flash holds. False when no job
    // runs. On the thread that calls Tick. A writer still waiting for its last answer is
    // joined by the next Start or the engine's destructor (at most one pipe time-out).
    bool Abandon();
    // Asks for Abandon from any thread, or from a signal handler (it only stores a flag):
    // an erase in progress stops before its next sector or attempt, the writer before its
    // next block, and the next Tick carries out the abandon and reports it.
    void RequestAbandon();
    // What the flash holds now (Untouched when no job ran).
    info::FlashState Flash() const;
    State CurrentState() const;
    Progress CurrentProgress() const;

    // The job's record (the writer's position, sums and flags), for the window's code.
    JobRecord& Record();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Routes the message boxes of the layers below (the link's "USB WritePipe" and the like,
// raised through vcl::MessageBox) to a front end's Message while it lives; a box with
// OK and Cancel is answered OK. The previous backend comes back when it goes.
class MessageRoute {
  public:
    explicit MessageRoute(Frontend& frontend);
    ~MessageRoute();
    MessageRoute(const MessageRoute&) = delete;
    MessageRoute& operator=(const MessageRoute&) = delete;

  private:
    struct Backend;
    std::unique_ptr<Backend> backend_;
};

}  // namespace job
