#include "job/Writer.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "job/Text.h"
#include "link/Commands.h"
#include "link/State.h"
#include "log/Myini.h"
#include "platform/clock/Clock.h"
#include "platform/drv/DrvStatus.h"

namespace job {

namespace {

// The nice value the writer asks for: well above the window thread's, so that a busy
// desktop does not stretch the write.
constexpr int kWriterNice = -10;

enum class SendResult {
    Written,              // acknowledged at the first attempt that reached the projector
    WrittenPerhapsTwice,  // acknowledged after an attempt that was sent but unanswered
    GivenUp,              // no acknowledgement within the attempts
    ProjectorLeft,        // the projector restarted or left Ostrel mode meanwhile
    Stopped,              // the job ended from outside or made no progress
};

uint32_t ByteSum(const uint8_t* data, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i < length; ++i) {
        sum += data[i];
    }
    return sum;
}

class Writer {
  public:
    Writer(Frontend& frontend, JobRecord& record, const std::vector<uint8_t>& bytes,
           const std::string& writingStatus, uint32_t blockDelayMs, bool processLog)
        : frontend_(frontend),
          record_(record),
          bytes_(bytes),
          writingStatus_(writingStatus),
          blockDelayMs_(blockDelayMs),
          processLog_(processLog) {}

    // Sends the bytes from the record's position to its total; false when a block was
    // given up or may have been stored twice (then record.cannotVerify is set), the
    // projector left (then record.projectorLeft is set) or the job stopped.
    bool WriteAll();
    void ShowProgress() const;

  private:
    // The projector left the bus, attached again since the write started, or runs its
    // application: the bootloader's range and write position may be gone.
    bool ProjectorLeft() const {
        return lnk::attachCount.load() != attachesAtStart_ || !lnk::attached.load() ||
               !lnk::ostrelMode.load();
    }
    SendResult SendBlock(const uint8_t* data, uint32_t length);
    void ShowStatus(const std::string& line) const {
        if (record_.stop.load()) {
            return;  // the job has ended: its last status line stays
        }
        frontend_.Status(line);
        if (processLog_) {
            processlog::WriteProcessStatus(line);
        }
    }

    Frontend& frontend_;
    JobRecord& record_;
    const std::vector<uint8_t>& bytes_;
    const std::string& writingStatus_;
    uint32_t blockDelayMs_;
    bool processLog_;
    uint32_t attachesAtStart_ = 0;
};

void Writer::ShowProgress() const {
    if (record_.stop.load()) {
        return;
    }
    Progress progress;
    progress.done = record_.position.load();
    progress.total = record_.total.load();
    progress.elapsedSeconds =
        static_cast<double>(plat::NowSeconds() - record_.writeStartTime.load());
    frontend_.ProgressChanged(progress);
}

bool Writer::WriteAll() {
    const int64_t start = plat::NowSeconds();
    record_.writeStartTime = start;
    record_.projectorLeft = false;
    record_.blocksAcknowledged = 0;
    record_.blockRetries = 0;
    attachesAtStart_ = lnk::attachCount.load();
    int64_t lastShown = start;
    // Never past the size the erase announced, nor past the bytes held.
    const auto end = std::min<size_t>(static_cast<size_t>(record_.total.load()), bytes_.size());
    // From the first block sent on, the erased range holds some new data.
    record_.flash = info::FlashState::PartlyWritten;
    while (static_cast<size_t>(record_.position.load()) < end) {
        if (record_.ShouldStop(plat::NowMs())) {
            return false;
        }
        if (ProjectorLeft()) {
            record_.projectorLeft = true;
            return false;
        }
        if (const int64_t now = plat::NowSeconds(); now != lastShown) {
            lastShown = now;
            ShowProgress();
        }
        const auto offset = static_cast<size_t>(record_.position.load());
        const size_t length = std::min(kFlashBlockSize, end - offset);
        const uint8_t* block = bytes_.data() + offset;
        record_.position += static_cast<int32_t>(length);
        switch (SendBlock(block, static_cast<uint32_t>(length))) {
            case SendResult::Written:
                record_.checksum += ByteSum(block, length);
                record_.lastProgressMs = plat::NowMs();
                break;
            case SendResult::WrittenPerhapsTwice:
                // The checksum cannot see a repeated block whose bytes sum like the tail it
                // pushed out of the range, so the write can no longer prove itself: the job
                // starts again from the erase rather than send the rest for nothing.
                record_.checksum += ByteSum(block, length);
                record_.cannotVerify = true;
                return false;
            case SendResult::GivenUp:
                // The image can no longer verify: sending the rest would only hold the
                // user for as long again.
                return false;
            case SendResult::ProjectorLeft:
                record_.projectorLeft = true;
                return false;
            case SendResult::Stopped:
                return false;
        }
        if (blockDelayMs_ != 0) {
            plat::Sleep(blockDelayMs_);
        }
    }
    // Bytes held short of the total (they cannot be) would leave the range unwritten.
    return static_cast<size_t>(record_.total.load()) <= bytes_.size();
}

SendResult Writer::SendBlock(const uint8_t* data, uint32_t length) {
    bool unconfirmedBefore = false;
    for (int attempt = 0; attempt < kBlockAttempts; ++attempt) {
        if (record_.ShouldStop(plat::NowMs())) {
            return SendResult::Stopped;
        }
        if (ProjectorLeft()) {
            return SendResult::ProjectorLeft;
        }
        if (attempt > 0) {
            ++record_.blockRetries;
        }
        // Status 0 alone is not enough: a transaction in progress elsewhere refuses with
        // 0 and sends nothing, so only an acknowledgement counts the block as written.
        lnk::BlockOutcome outcome = lnk::BlockOutcome::NotSent;
        const uint32_t status = lnk::WriteFlashBlock(data, length, outcome);
        if (status == 0 && outcome == lnk::BlockOutcome::Acknowledged) {
            ++record_.blocksAcknowledged;
            if (attempt > 0) {
                ShowStatus(writingStatus_);
            }
            return unconfirmedBefore ? SendResult::WrittenPerhapsTwice : SendResult::Written;
        }
        if (status != 0 && outcome == lnk::BlockOutcome::NotSent) {
            ShowStatus(Format(kWriteFailureStatus, status, attempt + 1, kBlockAttempts));
        }
        if (status == drv::kDeviceNotFound) {
            // The device is gone, whether or not its departure has reached the link yet:
            // on a busy machine that notice can come after every attempt was spent, and
            // the write would end as given up over an absent projector.
            return SendResult::ProjectorLeft;
        }
        // A block sent without a valid answer may have been written: the projector places
        // blocks one after another, so sending it again may store it twice.
        unconfirmedBefore = unconfirmedBefore || outcome == lnk::BlockOutcome::Unconfirmed;
        plat::Sleep(kBlockRetryMs);
    }
    return SendResult::GivenUp;
}

}  // namespace

void RunWriter(Frontend& frontend, JobRecord& record, const std::vector<uint8_t>& bytes,
               const std::string& writingStatus, uint32_t blockDelayMs, bool processLog) {
    // Best effort: raising the priority needs privileges the program does not ask for.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kWriterNice);
    Writer writer(frontend, record, bytes, writingStatus, blockDelayMs, processLog);
    bool complete = false;
    try {
        complete = writer.WriteAll();
    } catch (...) {
        // Whatever went wrong, the job must learn that the write is over.
    }
    try {
        writer.ShowProgress();
    } catch (...) {
        // A progress display that failed must not keep the job from its end.
    }
    if (complete) {
        record.flash = info::FlashState::Written;
    }
    record.writeComplete = complete;
    record.writeDone = true;
    if (!record.projectorLeft.load() && !record.cannotVerify.load()) {
        record.busy = false;  // last: the Close button and the next job wait for it
    }
}

}  // namespace job
