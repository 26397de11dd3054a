#pragma once
// A device port that records the transfers of the devices plugged into it: it plugs a
// recording stand-in for each device into the port it wraps. The simulator uses it to
// capture its side of the traffic; the devices and the wrapped port know nothing of it.
#include <map>
#include <memory>
#include <mutex>

#include "platform/drv/Bus.h"

namespace drv {

class CapturingPort final : public DevicePort {
  public:
    explicit CapturingPort(DevicePort& inner) : inner_(inner) {}

    void Plug(const std::shared_ptr<BusDevice>& device) override;
    void Unplug(const std::shared_ptr<BusDevice>& device) override;

  private:
    DevicePort& inner_;
    std::mutex mutex_;
    std::map<const BusDevice*, std::shared_ptr<BusDevice>> standIns_;
};

}  // namespace drv
