/*
 * Guards the process's device choice with one lock and decides, device by device, whether one
 * fits, learning where the chosen serial turned up.
 */
#include "platform/drv/DeviceChoice.h"

namespace drv {

void DeviceChooser::Choose(const DeviceChoice& choice) {
    std::lock_guard lock(mutex_);
    choice_ = choice;
    // The learnt port belonged to the previous choice.
    serialSeenAt_.clear();
}

DeviceChoice DeviceChooser::Choice() const {
    std::lock_guard lock(mutex_);
    return choice_;
}

bool DeviceChooser::Wants(const std::string& portPath, const std::string& serial) {
    std::lock_guard lock(mutex_);
    if (!choice_.FitsPortPath(portPath)) {
        return false;
    }
    if (choice_.serial.empty()) {
        return true;
    }
    if (serial.empty()) {
        // Serial seen at "1-4.2": a serial-less device there is wanted, one at "1-3" is not.
        return !serialSeenAt_.empty() && serialSeenAt_ == portPath;
    }
    if (serial != choice_.serial) {
        if (serialSeenAt_ == portPath) {
            serialSeenAt_.clear();  // another projector now sits at that port
        }
        return false;
    }
    serialSeenAt_ = portPath;
    return true;
}

}  // namespace drv
