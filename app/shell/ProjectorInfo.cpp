/*
 * Defines the facts learnt from the attached projector, each starting unknown, and resets them
 * together.
 */
#include "app/shell/ProjectorInfo.h"

namespace shell {

bool infoShown = false;
std::optional<uint32_t> deviceRelease;
bool logoReady = false;
std::optional<uint32_t> logoAddress;
std::optional<uint32_t> unitLife;
uint32_t displayWidth = kDefaultDisplayWidth;
uint32_t displayHeight = kDefaultDisplayHeight;

void ResetProjectorInfo() {
    infoShown = false;
    deviceRelease.reset();
    logoReady = false;
    logoAddress.reset();
    unitLife.reset();
    // The resolution goes back to its default rather than to unknown, so a logo size stays at
    // hand.
    displayWidth = kDefaultDisplayWidth;
    displayHeight = kDefaultDisplayHeight;
}

}  // namespace shell
