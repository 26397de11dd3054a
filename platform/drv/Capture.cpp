#include "platform/drv/Capture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/drv/PcapFile.h"
#include "platform/drv/UsbmonPacket.h"

namespace drv {
namespace {

// Every bus of the stand-in is shown as one bus; devices get addresses 1 to 127 in the
// order they first move data, a device that comes back counting as a new one (as a
// real projector that re-enumerates gets a new address).
constexpr uint16_t kBusNumber = 1;

class CaptureWriter {
  public:
    static CaptureWriter& Instance() {
        static CaptureWriter* const writer = new CaptureWriter;  // outlives every thread
        return *writer;
    }

    std::string Start(const std::string& path) {
        std::lock_guard lock(mutex_);
        active_.store(false);
        const std::string error =
            file_.Open(path, kLinkTypeUsbLinuxMmapped, kUsbmonHeaderSize + kUsbmonDataLimit);
        if (!error.empty()) {
            return error;
        }
        startSeconds_ = plat::NowSeconds();
        startReal_ = std::chrono::steady_clock::now();
        active_.store(true);
        return "";
    }

    void Stop() {
        std::lock_guard lock(mutex_);
        active_.store(false);
        file_.Close();
    }

    bool Active() const { return active_.load(); }

    UsbmonTransfer Begin(const std::shared_ptr<BusDevice>& device, uint32_t pipe, bool read,
                         const uint8_t* setup) {
        std::lock_guard lock(mutex_);
        return UsbmonTransfer{++lastId_, kBusNumber, AddressOf(device), pipe, read, setup};
    }

    // Builds the record with the time it is written at, so that the file stays in time
    // order however the transfers of several threads interleave.
    void Write(const std::function<std::vector<uint8_t>(UsbmonTime)>& build) {
        std::lock_guard lock(mutex_);
        if (!active_.load()) {
            return;
        }
        const UsbmonTime time = Now();
        if (std::string error = file_.Append(time.seconds, time.microseconds, build(time));
            !error.empty()) {
            // The program goes on without its capture; the file keeps what came before.
            std::fprintf(stderr, "USB capture stopped: %s\n", error.c_str());
            active_.store(false);
            file_.Close();
        }
    }

  private:
    struct Known {
        std::weak_ptr<BusDevice> device;
        uint8_t address;
    };

    uint8_t AddressOf(const std::shared_ptr<BusDevice>& device) {
        auto found = addresses_.find(device.get());
        if (found != addresses_.end() && found->second.device.lock() == device) {
            return found->second.address;
        }
        std::erase_if(addresses_, [](const auto& entry) { return entry.second.device.expired(); });
        lastAddress_ = static_cast<uint8_t>(lastAddress_ % 127 + 1);
        addresses_[device.get()] = Known{device, lastAddress_};
        return lastAddress_;
    }

    // The platform clock's time to the microsecond: its whole seconds when the capture
    // started, then the real time since scaled by its speed (the clock's own milliseconds
    // are too coarse to tell a transfer's submission from its completion). With the lock.
    UsbmonTime Now() const {
        const auto real = std::chrono::steady_clock::now() - startReal_;
        const auto elapsedUs = static_cast<uint64_t>(
            std::chrono::duration<double, std::micro>(real).count() * plat::ClockSpeed());
        return UsbmonTime{startSeconds_ + static_cast<int64_t>(elapsedUs / 1000000),
                          static_cast<uint32_t>(elapsedUs % 1000000)};
    }

    std::mutex mutex_;
    std::atomic<bool> active_{false};
    PcapFile file_;
    int64_t startSeconds_ = 0;
    std::chrono::steady_clock::time_point startReal_;
    uint64_t lastId_ = 0;
    uint8_t lastAddress_ = 0;
    std::map<const BusDevice*, Known> addresses_;
};

}  // namespace

std::string StartCapture(const std::string& path) {
    return CaptureWriter::Instance().Start(path);
}

void StopCapture() {
    CaptureWriter::Instance().Stop();
}

bool Capturing() {
    return CaptureWriter::Instance().Active();
}

uint32_t CapturedTransfer(const std::shared_ptr<BusDevice>& device, uint32_t interfaceNumber,
                          uint32_t pipe, bool read, uint8_t* buffer, uint32_t length,
                          uint32_t* done, const uint8_t* setup, uint32_t timeoutMs) {
    CaptureWriter& writer = CaptureWriter::Instance();
    if (!writer.Active()) {
        return device->Transfer(interfaceNumber, pipe, read, buffer, length, done, setup,
                                timeoutMs);
    }
    const UsbmonTransfer transfer = writer.Begin(device, pipe, read, setup);
    writer.Write([&](UsbmonTime time) { return UsbmonSubmission(transfer, length, buffer, time); });
    const uint32_t status =
        device->Transfer(interfaceNumber, pipe, read, buffer, length, done, setup, timeoutMs);
    const uint32_t moved = std::min(*done, length);
    writer.Write(
        [&](UsbmonTime time) { return UsbmonCompletion(transfer, status, moved, buffer, time); });
    return status;
}

}  // namespace drv
