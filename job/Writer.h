#pragma once
// The job's writer: streams the job's bytes from record.position to record.total to the
// projector in 56-byte blocks (one 64-byte packet each), sums the bytes the projector
// acknowledged and reports progress once a clock second. It moves record.flash on
// (partly written, written), stops when record.stop is set or the job made no progress for
// too long, and ends by setting record.writeComplete and record.writeDone, then (unless the
// job starts again: the projector left, or a block cannot be verified) clears record.busy.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "job/Engine.h"

namespace job {

// 7 header bytes + 56 data bytes + 1 checksum byte make one 64-byte packet.
constexpr size_t kFlashBlockSize = 56;
constexpr int kBlockAttempts = 10;
constexpr uint32_t kBlockRetryMs = 300;

// Runs the whole write on the calling thread, with the thread's priority raised where the
// system allows it; `bytes` and `frontend` outlive it.
void RunWriter(Frontend& frontend, JobRecord& record, const std::vector<uint8_t>& bytes,
               const std::string& writingStatus, uint32_t blockDelayMs, bool processLog);

}  // namespace job
