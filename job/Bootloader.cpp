// The front end's default moves between the projector's application and its bootloader,
// as the windows' hidden "Enter BL" and "Exit BL" buttons make them.
#include "job/Engine.h"
#include "job/Text.h"
#include "link/State.h"
#include "platform/drv/DrvStatus.h"
#include "usb/StatusText.h"

namespace job {

void Frontend::EnterBootloader() {
    const uint16_t status = lnk::ReadStatus();
    if (status == lnk::kBootloaderReady) {
        return;
    }
    if (status != lnk::kApplicationReady) {
        Message(Format("Projector not ready %X (\"%s\")", status, usb::StatusText(status)),
                "Flash read status");
        return;
    }
    const uint32_t result = lnk::EnterBootloader();
    // On a 0x7616 projector a failed acknowledgement is not reported: whether the switch
    // worked shows when the projector attaches in Ostrel mode.
    if (result == 0 || lnk::model7616.load()) {
        return;
    }
    Message(Format("Entering Bootloader Error %X (\"%s\")", result, usb::StatusText(result)),
            "Error");
}

void Frontend::ExitBootloader() {
    if (lnk::ReadStatus() != lnk::kBootloaderReady) {
        Message("Bootloader Not Ready!", "ReadBLStatus");
        return;
    }
    const uint32_t result = lnk::ExitBootloader();
    // The projector restarts at once; a transfer cancelled by that restart is no fault.
    if (result != 0 && result != drv::kCancelled) {
        Message(Format("Exit Bootloader Error %X", result), "Error");
    }
}

}  // namespace job
