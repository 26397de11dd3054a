/*
 * Finds the projector that check holds a file against, and puts the flash-fit checks in JSON form.
 * ProjectorForCheck opens the link, waits, and reads the model and, in the bootloader, the flash
 * chip; it closes the link on each path that returns or throws after opening it. ImageUnfit and
 * LogoUnfit choose between the single-chip and any-chip checks, and FitDocument reports the
 * result.
 */
#include "cli/FitCheck.h"

#include <cstdio>

#include "cli/ProjectorFacts.h"
#include "cli/ProjectorWait.h"
#include "domain/firmware/FirmwareImage.h"
#include "link/Commands.h"
#include "link/FlashSectors.h"
#include "link/LinkState.h"

namespace cli {
namespace {

constexpr uint16_t kModel7616 = 0x7616;

// The chip the bootloader names; nothing in the application, which does not answer it.
std::optional<uint16_t> BootloaderChip() {
    // Without ostrel mode and a ready bootloader there is no chip. An unsupported code also gives
    // nothing, so the checks fall back to every chip.
    if (!lnk::ostrelMode.load() || lnk::ReadStatus() != lnk::kBootloaderReady) {
        return std::nullopt;
    }
    const auto code = static_cast<uint16_t>(lnk::ReadFlashType());
    if (!lnk::IsSupportedFlash(code)) {
        return std::nullopt;
    }
    return code;
}

}  // namespace

std::optional<CheckedProjector> ProjectorForCheck(const LogoOptions& options,
                                                  const Output& output) {
    // --model takes precedence: the link is never opened.
    if (!options.model.empty()) {
        return std::nullopt;
    }
    OpenLink(output);
    const Presence presence = WaitForProjector(options.waitSeconds);
    if (presence != Presence::Attached) {
        CloseLink();
        // No projector at all, with no device chosen, gives nothing and the file is checked
        // against every model. A chosen device that is absent, or a projector in use or out of
        // reach, is a Failure.
        if (presence != Presence::Absent || !drv::ChosenDevice().Any()) {
            throw AbsenceFailure(presence, RefusedDevices());
        }
        return std::nullopt;
    }
    try {
        // RefuseToGuess throws when several projectors are attached and none was chosen; here that
        // becomes a note instead of a failure.
        RefuseToGuess();
    } catch (const Failure&) {
        output.Note(
            "several projectors are attached and none was chosen (--device, --serial): the "
            "file is checked against every model and flash chip");
        CloseLink();
        return std::nullopt;
    }
    CheckedProjector projector;
    projector.where = lnk::AttachedStrings().location;
    projector.model7616 = lnk::attachedProductId.load() == kModel7616;
    // The commands read the model flag as the window's monitor sets it.
    lnk::model7616 = projector.model7616;
    // Read before CloseLink, while the projector is still reachable.
    projector.chip = BootloaderChip();
    CloseLink();
    return projector;
}

std::optional<flash::Unfit> ImageUnfit(uint64_t imageSize, std::optional<uint16_t> chip) {
    return chip ? flash::FirmwareUnfit(imageSize, *chip)
                : flash::FirmwareUnfitForAnyChip(imageSize);
}

std::optional<flash::Unfit> LogoUnfit(const LogoTarget& target, size_t encodedSize) {
    if (!target.logoAddress) {
        return std::nullopt;
    }
    const uint32_t base = target.model7616 ? firmware::kFlashBase7616 : firmware::kFlashBase;
    // The logo address minus the model's flash base gives its offset in flash.
    return flash::LogoUnfitForAnyChip(*target.logoAddress - base, encodedSize, false);
}

Json FitDocument(const std::optional<CheckedProjector>& projector,
                 const std::optional<flash::Unfit>& unfit) {
    Json chip = nullptr;
    if (projector && projector->chip) {
        // Eight bytes hold the four hex digits of any 16-bit code and the terminating NUL.
        char text[8];
        std::snprintf(text, sizeof text, "%04X", *projector->chip);
        chip = text;
    }
    return {{"projector", projector ? Json(projector->where) : Json(nullptr)},
            {"flash_chip", chip},
            {"fits", !unfit},
            {"refusal", unfit ? Json(unfit->text) : Json(nullptr)}};
}

}  // namespace cli
