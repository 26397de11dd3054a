#include "sim/cli/Latency.h"

#include <sys/prctl.h>

#include <chrono>
#include <thread>

#include "platform/clock/Clock.h"

namespace sim::cli {
namespace {

// Sleeps until `end` as closely as the kernel can: a thread's default timer slack of
// 50 us would add itself to every transaction's latency, a twentieth of the usual 1 ms.
void SleepUntil(std::chrono::steady_clock::time_point end) {
    thread_local const bool exact = ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    static_cast<void>(exact);
    std::this_thread::sleep_until(end);
}

class SlowDevice final : public drv::BusDevice {
  public:
    SlowDevice(std::shared_ptr<drv::BusDevice> device, uint32_t latencyUs)
        : device_(std::move(device)),
          latency_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
              std::chrono::duration<double, std::micro>(latencyUs / plat::ClockSpeed()))) {}

    std::vector<uint8_t> DeviceDescriptor() override { return device_->DeviceDescriptor(); }
    std::vector<uint8_t> ConfigurationDescriptor() override {
        return device_->ConfigurationDescriptor();
    }
    std::string PortPath() override { return device_->PortPath(); }
    std::string SerialNumber() override { return device_->SerialNumber(); }

    uint32_t SetInterface(uint32_t interfaceNumber, uint32_t alternateSetting) override {
        const auto end = std::chrono::steady_clock::now() + latency_;
        const uint32_t status = device_->SetInterface(interfaceNumber, alternateSetting);
        SleepUntil(end);
        return status;
    }

    uint32_t Transfer(uint32_t interfaceNumber, uint32_t pipe, bool read, uint8_t* buffer,
                      uint32_t length, uint32_t* done, const uint8_t* setup,
                      uint32_t timeoutMs) override {
        const auto end = std::chrono::steady_clock::now() + latency_;
        const uint32_t status =
            device_->Transfer(interfaceNumber, pipe, read, buffer, length, done, setup, timeoutMs);
        SleepUntil(end);
        return status;
    }

  private:
    std::shared_ptr<drv::BusDevice> device_;
    std::chrono::steady_clock::duration latency_;
};

}  // namespace

std::shared_ptr<drv::BusDevice> WithLatency(std::shared_ptr<drv::BusDevice> device,
                                            uint32_t latencyUs) {
    if (latencyUs == 0) {
        return device;
    }
    return std::make_shared<SlowDevice>(std::move(device), latencyUs);
}

LatencyPort::LatencyPort(drv::DevicePort& port, uint32_t latencyUs)
    : port_(port), latencyUs_(latencyUs) {}

void LatencyPort::Plug(const std::shared_ptr<drv::BusDevice>& device) {
    std::shared_ptr<drv::BusDevice> wrapped;
    {
        std::lock_guard lock(mutex_);
        if (!device || wrapped_.count(device) != 0) {
            return;
        }
        wrapped = WithLatency(device, latencyUs_);
        wrapped_[device] = wrapped;
    }
    port_.Plug(wrapped);
}

void LatencyPort::Unplug(const std::shared_ptr<drv::BusDevice>& device) {
    std::shared_ptr<drv::BusDevice> wrapped;
    {
        std::lock_guard lock(mutex_);
        auto found = wrapped_.find(device);
        if (found == wrapped_.end()) {
            return;
        }
        wrapped = found->second;
        wrapped_.erase(found);
    }
    port_.Unplug(wrapped);
}

}  // namespace sim::cli
