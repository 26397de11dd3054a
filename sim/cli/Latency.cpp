#include "sim/cli/Latency.h"

#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "platform/clock/Clock.h"

namespace sim::cli {
namespace {

// How late the kernel's timer wakes this process past the time asked, as a running
// average (ns). A virtual machine's timer is often 100 us late or more: a tenth of the
// usual 1 ms, which a real cable does not add.
std::atomic<int64_t> timerLateNs{50'000};
// The last part of a wait is spun, never more than this.
constexpr auto kMostSpun = std::chrono::microseconds(300);

// When the request being served arrived; taken by its first wait.
thread_local std::optional<std::chrono::steady_clock::time_point> arrival;

std::chrono::steady_clock::time_point TakeArrival() {
    const auto now = std::chrono::steady_clock::now();
    const auto arrived = arrival.value_or(now);
    arrival.reset();
    return std::min(arrived, now);
}

void NoteTimerLate(std::chrono::steady_clock::duration late) {
    const int64_t ns = std::clamp<int64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(late).count(), 0, 1'000'000);
    const int64_t average = timerLateNs.load(std::memory_order_relaxed);
    timerLateNs.store(average + (ns - average) / 8, std::memory_order_relaxed);
}

// Threads spinning now, and how many may: the rest sleep, so that many projectors at
// work do not take every processor from the programs they serve.
std::atomic<unsigned> spinning{0};
const unsigned kMostSpinning = std::max(1U, std::thread::hardware_concurrency() / 2);

void SpinUntil(std::chrono::steady_clock::time_point end) {
    if (spinning.fetch_add(1) < kMostSpinning) {
        while (std::chrono::steady_clock::now() < end) {
        }
    } else {
        std::this_thread::sleep_until(end);
    }
    spinning.fetch_sub(1);
}

// Waits until `end` as exactly as the machine allows: sleeps until a little before it,
// by twice the timer's usual lateness, then spins the rest. The thread's timer slack
// (50 us by default) is set to nothing for the same reason.
void WaitUntil(std::chrono::steady_clock::time_point end) {
    thread_local const bool exact = ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    static_cast<void>(exact);
    const auto spun = std::min<std::chrono::steady_clock::duration>(
        std::chrono::nanoseconds(2 * timerLateNs.load(std::memory_order_relaxed)), kMostSpun);
    if (const auto wake = end - spun; std::chrono::steady_clock::now() < wake) {
        std::this_thread::sleep_until(wake);
        NoteTimerLate(std::chrono::steady_clock::now() - wake);
    }
    SpinUntil(end);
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
        const auto end = TakeArrival() + latency_;
        const uint32_t status = device_->SetInterface(interfaceNumber, alternateSetting);
        WaitUntil(end);
        return status;
    }

    uint32_t Transfer(uint32_t interfaceNumber, uint32_t pipe, bool read, uint8_t* buffer,
                      uint32_t length, uint32_t* done, const uint8_t* setup,
                      uint32_t timeoutMs) override {
        const auto end = TakeArrival() + latency_;
        const uint32_t status =
            device_->Transfer(interfaceNumber, pipe, read, buffer, length, done, setup, timeoutMs);
        WaitUntil(end);
        return status;
    }

  private:
    std::shared_ptr<drv::BusDevice> device_;
    std::chrono::steady_clock::duration latency_;
};

}  // namespace

void RequestArrived(std::chrono::steady_clock::time_point when) {
    arrival = when;
}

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
