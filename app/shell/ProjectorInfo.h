#pragma once
// What the connection monitor learnt from the attached projector, filled once per attach
// on the window thread and read there by the flash job and the file load. `model7616` and
// `identityShown` live with the link (its attach callback clears `identityShown`).
//
// Each value is the attached projector's answer or unknown: it is forgotten whenever the
// projector leaves or another attach comes, so no earlier projector's value, and no zero
// standing in for a failed query, is ever shown or used.
#include <cstdint>
#include <optional>

namespace shell {

constexpr uint32_t kDefaultDisplayWidth = 1024;
constexpr uint32_t kDefaultDisplayHeight = 768;

// The information queries have been sent since the projector attached.
extern bool infoShown;
// The projector's release record packed high byte first: year, month, day, revision.
extern std::optional<uint32_t> deviceRelease;
// The projector reported a logo address the flash job can use.
extern bool logoReady;
// The projector's splash logo address, a device address.
extern std::optional<uint32_t> logoAddress;
// Minutes of use.
extern std::optional<uint32_t> unitLife;
// The projector's resolution; 1024 × 768 until a projector reports one (the size a logo
// is made for when the projector did not say).
extern uint32_t displayWidth;
extern uint32_t displayHeight;

// Back to the values at program start: nothing known about a projector.
void ResetProjectorInfo();

}  // namespace shell
