#pragma once
// A full-speed USB cable between the virtual projectors and the port they plug into:
// every transaction (a transfer or an interface selection) takes at least a given
// time, so that a rehearsal takes about as long as a job on a real projector.
//
// LatencyPort stands between the projectors and the real port: each device plugged in
// reaches the port wrapped in a device that pads its requests to the latency. The
// latency is in clock microseconds (platform/clock), so a faster test clock shortens it.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/drv/Bus.h"

namespace sim::cli {

// About one full-speed request and its reply: the default of `--latency-us`.
inline constexpr uint32_t kDefaultLatencyUs = 1000;

class LatencyPort final : public drv::DevicePort {
  public:
    // `port` must outlive this object.
    LatencyPort(drv::DevicePort& port, uint32_t latencyUs);

    void Plug(const std::shared_ptr<drv::BusDevice>& device) override;
    void Unplug(const std::shared_ptr<drv::BusDevice>& device) override;

  private:
    drv::DevicePort& port_;
    uint32_t latencyUs_;
    std::mutex mutex_;
    std::map<std::shared_ptr<drv::BusDevice>, std::shared_ptr<drv::BusDevice>> wrapped_;
};

// The request the calling thread is about to serve arrived at `when`: its transaction's
// time counts from then, as a device's does from the request on the wire, so that the
// simulator's own hand-over of the request to a thread is not added to it. Only the
// thread's next transaction uses it.
void RequestArrived(std::chrono::steady_clock::time_point when);

// The device wrapper on its own, for tests.
std::shared_ptr<drv::BusDevice> WithLatency(std::shared_ptr<drv::BusDevice> device,
                                            uint32_t latencyUs);

}  // namespace sim::cli
