#pragma once
// The record of one flash job. The engine's thread starts a job and steps its state
// machine; the writer thread streams the data and reports its progress. Fields both
// threads touch are atomics (one writer each, read without a lock); `state` belongs to
// the engine's thread alone.
#include <atomic>
#include <cstdint>

#include "domain/info/FlashState.h"

namespace job {

// The job's states.
enum class State : int {
    Idle = 0,
    AwaitProgramming = 1,
    AwaitErase = 2,
    Writing = 3,
    Verifying = 4
};

// How often one job starts again after the projector left it mid-write or a block could
// no longer be verified.
constexpr int kJobRestarts = 3;
// The longest a job goes on without an erased sector or an acknowledged block.
constexpr uint64_t kNoProgressLimitMs = 5 * 60 * 1000;

struct JobRecord {
    // Before writing the start offset (0, or the boot size when the boot area is
    // spared); while writing the offset reached.
    std::atomic<int32_t> position{0};
    // The size of the data: the end offset of the write.
    std::atomic<int32_t> total{0};
    // Sum of the bytes the projector acknowledged so far.
    std::atomic<uint32_t> checksum{0};
    // A job has been started and its data is not yet all written.
    std::atomic<bool> busy{false};
    // Set by the erase when it completes.
    std::atomic<bool> eraseDone{false};
    // Set by the writer thread when it ends.
    std::atomic<bool> writeDone{false};
    // Set with writeDone when every byte from the start offset to `total` was
    // acknowledged by the projector, each block exactly once as far as the host can tell.
    // A job without it is never reported as verified, whatever the checksums say.
    std::atomic<bool> writeComplete{false};
    // Set with writeDone when the write stopped because the projector restarted under it
    // or stayed away: what the flash holds is unknown, so the job starts again from the
    // bootloader entry and the erase. While it is set the writer leaves `busy` alone.
    std::atomic<bool> projectorLeft{false};
    // Set with writeDone when a block was acknowledged after an attempt that went out
    // unanswered: it may be stored twice, the checksum cannot tell, so the job starts again
    // from the erase. While it is set the writer leaves `busy` alone.
    std::atomic<bool> cannotVerify{false};
    // What the flash holds, over the whole job and its new starts: the erase, the writer and
    // the verify step move it on; it never goes back to Untouched within a job.
    std::atomic<info::FlashState> flash{info::FlashState::Untouched};
    // Clock milliseconds of the job's last progress: its start, an erased sector, an
    // acknowledged block.
    std::atomic<uint64_t> lastProgressMs{0};
    // Set when the job has ended from outside (left, abandoned, no progress): the erase
    // and the writer send nothing more and report nothing more.
    std::atomic<bool> stop{false};
    State state = State::Idle;
    // What the erase and the writer did, counted where they loop, for a front end's
    // summary of each phase; the job itself never reads them. The erase's counts start
    // again at each erase, the writer's at each write.
    std::atomic<uint32_t> sectorsErased{0};
    std::atomic<uint32_t> statusReads{0};  // the erase's status reads, the chip's first
    std::atomic<uint32_t> blocksAcknowledged{0};
    std::atomic<uint32_t> blockRetries{0};  // attempts after a block's first
    // Whole clock seconds at which the write started.
    std::atomic<int64_t> writeStartTime{0};

    // Back to the values of a new record.
    void Reset();
    // The job has gone kNoProgressLimitMs without progress by `nowMs`.
    bool NoProgressSince(uint64_t nowMs) const {
        return nowMs > lastProgressMs.load() + kNoProgressLimitMs;
    }
    // The erase and the writer stop: the job ended from outside or made no progress.
    bool ShouldStop(uint64_t nowMs) const { return stop.load() || NoProgressSince(nowMs); }
};

}  // namespace job
