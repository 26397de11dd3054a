#include "platform/drv/CapturingPort.h"

#include "platform/drv/Capture.h"

namespace drv {
namespace {

class CapturedDevice final : public BusDevice {
  public:
    explicit CapturedDevice(std::shared_ptr<BusDevice> device) : device_(std::move(device)) {}

    std::vector<uint8_t> DeviceDescriptor() override { return device_->DeviceDescriptor(); }
    std::string PortPath() override { return device_->PortPath(); }
    std::string SerialNumber() override { return device_->SerialNumber(); }
    std::vector<uint8_t> ConfigurationDescriptor() override {
        return device_->ConfigurationDescriptor();
    }
    uint32_t SetInterface(uint32_t interfaceNumber, uint32_t alternateSetting) override {
        return device_->SetInterface(interfaceNumber, alternateSetting);
    }
    uint32_t Transfer(uint32_t interfaceNumber, uint32_t pipe, bool read, uint8_t* buffer,
                      uint32_t length, uint32_t* done, const uint8_t* setup,
                      uint32_t timeoutMs) override {
        return CapturedTransfer(device_, interfaceNumber, pipe, read, buffer, length, done, setup,
                                timeoutMs);
    }

  private:
    std::shared_ptr<BusDevice> device_;
};

}  // namespace

void CapturingPort::Plug(const std::shared_ptr<BusDevice>& device) {
    auto standIn = std::make_shared<CapturedDevice>(device);
    {
        std::lock_guard lock(mutex_);
        // Keyed by the device's address; plugging the same device again overwrites its entry.
        standIns_[device.get()] = standIn;
    }
    // Called after the lock is released, so the wrapped port's work never runs under this port's
    // lock.
    inner_.Plug(standIn);
}

void CapturingPort::Unplug(const std::shared_ptr<BusDevice>& device) {
    std::shared_ptr<BusDevice> standIn;
    {
        std::lock_guard lock(mutex_);
        auto found = standIns_.find(device.get());
        // A device never plugged here, or already unplugged, has nothing to pass on.
        if (found == standIns_.end()) {
            return;
        }
        standIn = found->second;
        standIns_.erase(found);
    }
    inner_.Unplug(standIn);
}

}  // namespace drv
