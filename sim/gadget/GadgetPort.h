#pragma once
// One virtual projector as a real USB device: a configfs gadget with one FunctionFS
// function, bound to a USB device controller (UDC) while the projector is on the bus.
//
// Plug writes the appearance's identity into configfs (vendor and product ids, release,
// and its strings when it names a serial: configfs gives every string an index as soon as
// one is given, so the normal mode, serial index 0, goes without strings), writes its
// interfaces and endpoints to FunctionFS and binds the controller, so the host sees a
// connection and enumerates the device. Unplug unbinds, so the host sees a disconnection.
// A mode switch is therefore a real disconnection followed by a new enumeration, and a
// fault that takes the projector off the bus is an unbind and a bind.
//
// While bound, one thread moves the host's packets from the bulk OUT endpoint file to the
// BusDevice, one moves the BusDevice's answers to the bulk IN endpoint file, and one
// drains ep0's events (it stalls the function's control requests: the projector answers
// only the standard ones, which the kernel answers from configfs).
//
// Plug and Unplug are called one at a time (the projector's session serialises them).
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/drv/Bus.h"

namespace sim::gadget {

class GadgetPort final : public drv::DevicePort {
  public:
    using Say = std::function<void(const std::string& line)>;

    // `name`: the gadget's folder in configfs and its FunctionFS instance; `udc`: the
    // controller it binds to (a name under /sys/class/udc).
    GadgetPort(std::string configfsRoot, std::string name, std::string udc, Say say);
    ~GadgetPort() override;
    GadgetPort(const GadgetPort&) = delete;
    GadgetPort& operator=(const GadgetPort&) = delete;

    // Makes the gadget in configfs and mounts its FunctionFS. False with the reason.
    bool Create(std::string& error);
    void Plug(const std::shared_ptr<drv::BusDevice>& device) override;
    void Unplug(const std::shared_ptr<drv::BusDevice>& device) override;
    // Unbinds, unmounts and takes the gadget out of configfs; also done by the destructor.
    void Remove();

    // Why the last Plug left the device off the bus; empty when it was bound.
    std::string LastError() const;
    const std::string& Udc() const { return udc_; }
    const std::string& Name() const { return name_; }

  private:
    bool Configure(drv::BusDevice& device, std::string& error);
    bool OpenFunction(const std::vector<uint8_t>& configuration, std::string& error);
    void CloseFunction();
    void StartPumps(const std::shared_ptr<drv::BusDevice>& device);
    void StopPumps();
    void Unbind();
    void PumpOut(std::shared_ptr<drv::BusDevice> device, int fd, uint8_t address);
    void PumpIn(std::shared_ptr<drv::BusDevice> device, int fd, uint8_t address);
    void DrainEp0();

    std::string gadgetDir_;
    std::string name_;
    std::string udc_;
    std::string mountDir_;
    Say say_;
    bool created_ = false;
    bool mounted_ = false;
    bool bound_ = false;
    int spareOutEndpoints_ = 0;

    int ep0_ = -1;
    std::vector<int> endpointFiles_;
    std::vector<uint8_t> endpointAddresses_;
    int wake_[2] = {-1, -1};  // wakes the ep0 thread when the pumps stop

    std::atomic<bool> stop_{false};     // the pumps end
    std::atomic<bool> leaving_{false};  // no new answer is taken from the device
    std::mutex inFlightMutex_;
    std::condition_variable inFlightChanged_;
    bool answerInFlight_ = false;  // an answer is queued on the IN endpoint
    std::vector<std::thread> threads_;

    mutable std::mutex errorMutex_;
    std::string lastError_;
};

}  // namespace sim::gadget
