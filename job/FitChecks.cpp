/*
 * Decides whether a job's data can go to the projector at all, returning the reason as an Unfit
 * when it cannot. Firmware is checked against its layout and then its size. A logo is checked by
 * its flash offset and size, first against every supported chip and later against the named chip's
 * device code.
 */
#include "job/FitChecks.h"

#include "domain/firmware/FirmwareImage.h"

namespace job {
namespace {

bool IsFirmware(const Request& request) {
    return request.source.kind == Source::Kind::Firmware;
}

// Dereferences logoAddress unchecked, so callers must know it is set.
uint32_t LogoOffset(const Projector& projector) {
    const uint32_t base = projector.model7616 ? firmware::kFlashBase7616 : firmware::kFlashBase;
    return *projector.logoAddress - base;
}

}  // namespace

std::optional<flash::Unfit> UnfitAtStart(const Request& request) {
    const SharedBytes& bytes = request.source.bytes;
    if (IsFirmware(request)) {
        // A layout fault is reported before size, because it does not depend on which chip is
        // fitted.
        if (auto unfit =
                flash::LayoutUnfit(bytes.data(), bytes.size(), request.projector.model7616)) {
            return unfit;
        }
        return flash::FirmwareUnfitForAnyChip(bytes.size());
    }
    if (!request.projector.logoAddress) {
        return std::nullopt;  // the start refuses a logo without an address by itself
    }
    return flash::LogoUnfitForAnyChip(LogoOffset(request.projector), bytes.size(),
                                      request.options.skipBoot);
}

std::optional<flash::Unfit> UnfitForChip(const Request& request, uint16_t deviceCode) {
    const uint64_t size = request.source.bytes.size();
    if (IsFirmware(request)) {
        return flash::FirmwareUnfit(size, deviceCode);
    }
    return flash::LogoUnfit(LogoOffset(request.projector), size, deviceCode,
                            request.options.skipBoot);
}

}  // namespace job
