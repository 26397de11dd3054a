/*
 * Builds the name of the projector a window works with. A command-line choice gives the name
 * directly; otherwise the name comes from the attached projector's port and remembered serial,
 * once several projectors have been seen.
 */
#include "app/shell/WorkingProjector.h"

#include <vector>

#include "domain/info/InfoText.h"
#include "link/State.h"
#include "platform/drv/DeviceChoice.h"

namespace shell {

std::string WorkingProjector::Name() {
    const drv::DeviceChoice choice = drv::ChosenDevice();
    // A choice made on the command line names itself, with no device scan.
    if (!choice.Any()) {
        return ProjectorName(choice.portPath, choice.serial);
    }
    const std::vector<drv::PresentDevice> present = drv::PresentDevices();
    // Once set, this stays set for the rest of the run.
    several_ = several_ || present.size() > 1;
    for (const drv::PresentDevice& device : present) {
        if (!device.serial.empty() && !device.portPath.empty()) {
            serials_[device.portPath] = device.serial;
        }
    }
    // While the projector is away (a job switching it), the window still works with the
    // one it named last.
    if (!several_ || !lnk::attached.load()) {
        return name_;
    }
    const lnk::IdentityStrings strings = lnk::AttachedStrings();
    std::string serial;
    // In this mode the projector reports its serial, which is stored by port. A later attach at
    // that port in the other mode still gets it.
    if (lnk::serialNumberIndex.load() == lnk::kOstrelModeSerialIndex) {
        serial = strings.serial;
        serials_[strings.location] = serial;
    } else if (const auto known = serials_.find(strings.location); known != serials_.end()) {
        serial = known->second;
    }
    name_ = ProjectorName(strings.location, serial);
    return name_;
}

}  // namespace shell
