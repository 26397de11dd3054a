#pragma once
// TmyThread: the flash job's writer. It streams the job file to the projector in 56-byte
// blocks (one 64-byte packet each), sums the bytes the projector acknowledged and shows
// progress on the window thread. One thread per job; it frees itself when done and
// signals its end through FlashJob.writeDone and FlashJob.busy.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/vcl/Thread.h"

namespace ostrel {

class TFormOstrel;

// 7 header bytes + 56 data bytes + 1 checksum byte make one 64-byte packet.
constexpr size_t kFlashBlockSize = 56;
constexpr int kBlockAttempts = 10;
constexpr uint32_t kBlockRetryMs = 300;

class TmyThread : public vcl::TThread {
  public:
    // Frees itself when Execute returns.
    explicit TmyThread(bool createSuspended);

  protected:
    void Execute() override;

  private:
    // Runs on the window thread (through Synchronize): progress bar, time and bytes.
    void UpdateProgress();
    void ShowProgress();
    enum class SendResult {
        Written,              // acknowledged at the first attempt that reached the projector
        WrittenPerhapsTwice,  // acknowledged after an attempt that was sent but unanswered
        GivenUp,              // no acknowledgement within the attempts
        ProjectorLeft,        // the projector restarted or left Ostrel mode meanwhile
    };
    SendResult SendBlock(const uint8_t* data, uint32_t length);
    static uint32_t ByteSum(const uint8_t* data, size_t length);
    // Reads and sends the file from the job's position to its total; false when a block
    // was given up or may have been stored twice, the file ended early, or the projector
    // left (then FlashJob.projectorLeft is set).
    bool WriteFile();
    // The projector left the bus, attached again since the write started, or runs its
    // application: whatever the reason, the bootloader's range and write position may be
    // gone, and the blocks sent since are lost or misplaced.
    bool ProjectorLeft() const;
    // Runs `show` on the window thread with the main window, when there is one.
    void OnWindow(const std::function<void(TFormOstrel&)>& show);

    uint32_t attachesAtStart_ = 0;
};

}  // namespace ostrel
