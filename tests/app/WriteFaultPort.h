#pragma once
// A port between a virtual projector and the virtual bus that can make the write of the
// bootloader exit packet, or of data blocks, end with a chosen status: the cases a real
// cable produces (the transfer cancelled by the projector's restart, a failed write) and
// the virtual projector does not. It can also let the program on the host's side die in
// the middle of a write, as a killed program or a crashed machine does, and a new program
// take the projector over as that one left it.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/drv/Bus.h"
#include "platform/drv/DrvStatus.h"
#include "platform/drv/VirtualBus.h"

namespace apptest {

class WriteFaultPort final : public drv::DevicePort {
  public:
    // The status the next exit packet's write ends with; `delivered`: the projector
    // still receives it (a restart that cancels the transfer) or not (a failed write).
    void FailExitWrite(uint32_t status, bool delivered) {
        exitStatus_ = status;
        exitDelivered_ = delivered;
    }

    // An outage of the cable while the projector stays attached: the data block writes
    // number `first` to `first + count - 1` (from 0, counted from now) end with `status`
    // and never reach the projector. Each call adds an outage.
    void FailBlockWrites(uint32_t status, uint32_t first, uint32_t count) {
        std::lock_guard lock(mutex_);
        blockStatus_ = status;
        outages_.emplace_back(blockWrites_ + first, count);
    }

    // The program dies at the `block`-th data block written from now on (from 1): that
    // block reaches the projector, its answer is read only with `answerRead`, and every
    // transfer after it fails with "Device not found" and never reaches the projector,
    // which stays attached with its range, its flash and its IN pipe as they are.
    void KillHostAtBlock(uint32_t block, bool answerRead) {
        std::lock_guard lock(mutex_);
        killAt_ = blockWrites_ + block - 1;
        killAfterRead_ = answerRead;
    }
    // A new program runs: transfers reach the projector again.
    void Revive() {
        std::lock_guard lock(mutex_);
        killAt_.reset();
        dead_ = false;
        dyingAfterRead_ = false;
    }
    bool HostDied() const {
        std::lock_guard lock(mutex_);
        return dead_;
    }

    void Plug(const std::shared_ptr<drv::BusDevice>& device) override {
        auto wrapped = std::make_shared<Wrapped>(device, *this);
        {
            std::lock_guard lock(mutex_);
            wrapped_[device.get()] = wrapped;
        }
        drv::TheVirtualBus().Plug(wrapped);
    }

    void Unplug(const std::shared_ptr<drv::BusDevice>& device) override {
        std::shared_ptr<Wrapped> wrapped;
        {
            std::lock_guard lock(mutex_);
            const auto found = wrapped_.find(device.get());
            if (found == wrapped_.end()) {
                return;
            }
            wrapped = found->second;
            wrapped_.erase(found);
        }
        drv::TheVirtualBus().Unplug(wrapped);
    }

  private:
    class Wrapped final : public drv::BusDevice {
      public:
        Wrapped(std::shared_ptr<drv::BusDevice> inner, WriteFaultPort& port)
            : inner_(std::move(inner)), port_(port) {}

        std::vector<uint8_t> DeviceDescriptor() override { return inner_->DeviceDescriptor(); }
        std::vector<uint8_t> ConfigurationDescriptor() override {
            return inner_->ConfigurationDescriptor();
        }
        uint32_t SetInterface(uint32_t number, uint32_t setting) override {
            return inner_->SetInterface(number, setting);
        }
        uint32_t Transfer(uint32_t interfaceNumber, uint32_t pipe, bool read, uint8_t* buffer,
                          uint32_t length, uint32_t* done, const uint8_t* setup,
                          uint32_t timeoutMs) override {
            switch (port_.HostFate(read, pipe == 0x01 && !read && IsBlockPacket(buffer, length))) {
                case Fate::Dead:
                    *done = 0;
                    return drv::kDeviceNotFound;
                case Fate::LastTransfer:
                    return inner_->Transfer(interfaceNumber, pipe, read, buffer, length, done,
                                            setup, timeoutMs);
                case Fate::Alive:
                    break;
            }
            if (!read && pipe == 0x01 && IsExitPacket(buffer, length)) {
                const uint32_t status = port_.exitStatus_.exchange(drv::kSuccess);
                if (status != drv::kSuccess) {
                    if (port_.exitDelivered_) {
                        inner_->Transfer(interfaceNumber, pipe, read, buffer, length, done, setup,
                                         timeoutMs);
                    }
                    *done = 0;
                    return status;
                }
            }
            if (!read && pipe == 0x01 && IsBlockPacket(buffer, length)) {
                if (const uint32_t status = port_.NextBlockStatus(); status != drv::kSuccess) {
                    *done = 0;
                    return status;
                }
            }
            return inner_->Transfer(interfaceNumber, pipe, read, buffer, length, done, setup,
                                    timeoutMs);
        }

      private:
        // Payload 34 25: a data block.
        static bool IsBlockPacket(const uint8_t* bytes, uint32_t length) {
            return length >= 7 && bytes[5] == 0x34 && bytes[6] == 0x25;
        }

        // Payload 34 30 02: leave the bootloader.
        static bool IsExitPacket(const uint8_t* bytes, uint32_t length) {
            return length >= 8 && bytes[5] == 0x34 && bytes[6] == 0x30 && bytes[7] == 0x02;
        }

        std::shared_ptr<drv::BusDevice> inner_;
        WriteFaultPort& port_;
    };

    enum class Fate { Alive, LastTransfer, Dead };

    // Whether the host's program still lives for this transfer; the block it dies at
    // passes straight through (and is counted here, the others by NextBlockStatus).
    Fate HostFate(bool read, bool blockWrite) {
        std::lock_guard lock(mutex_);
        if (dead_) {
            return Fate::Dead;
        }
        if (dyingAfterRead_ && read) {
            dead_ = true;  // it reads the last block's answer, then dies
            return Fate::LastTransfer;
        }
        if (!killAt_ || !blockWrite) {
            return Fate::Alive;
        }
        if (blockWrites_ != *killAt_) {
            return Fate::Alive;
        }
        ++blockWrites_;
        dead_ = !killAfterRead_;
        dyingAfterRead_ = killAfterRead_;
        return Fate::LastTransfer;
    }

    uint32_t NextBlockStatus() {
        std::lock_guard lock(mutex_);
        const uint32_t index = blockWrites_++;
        for (const auto& [first, count] : outages_) {
            if (index >= first && index - first < count) {
                return blockStatus_;
            }
        }
        return drv::kSuccess;
    }

    mutable std::mutex mutex_;
    std::map<const drv::BusDevice*, std::shared_ptr<Wrapped>> wrapped_;
    std::optional<uint32_t> killAt_;  // the block write the host dies at
    bool killAfterRead_ = false;
    bool dyingAfterRead_ = false;
    bool dead_ = false;
    uint32_t blockWrites_ = 0;
    uint32_t blockStatus_ = drv::kSuccess;
    std::vector<std::pair<uint32_t, uint32_t>> outages_;
    std::atomic<uint32_t> exitStatus_{drv::kSuccess};
    std::atomic<bool> exitDelivered_{false};
};

}  // namespace apptest
