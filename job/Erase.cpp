/*
 * Erases the projector's flash before a write and tells the projector where the new data goes.
 * IdentifyChip runs first: it checks that the bootloader is ready, reads the flash type and maps
 * it to a sector span, then asks the optional fit check. EraseRange then erases that span from its
 * top sector down through EraseSectorsDown and, only when every sector succeeded, sends the
 * address and size with SetFlashRange. Along the way the JobRecord's flash state, checksum and
 * phase counters are updated, and eraseDone is set only when the whole range has been erased and
 * announced.
 */
#include "job/Erase.h"

#include "domain/firmware/FirmwareImage.h"
#include "domain/flash/EraseRanges.h"
#include "job/Text.h"
#include "link/Commands.h"
#include "link/State.h"
#include "platform/clock/Clock.h"

namespace job {

namespace {

// Resets the erase's counters, so statusReads starts at 1 for the readiness read below. An
// unsupported flash type returns the empty chip after a message. A refused fit returns nullopt
// silently, since the check reports why.
std::optional<flash::ChipSectors> IdentifyChip(Frontend& frontend, JobRecord& record, bool skipBoot,
                                               const ChipCheck& fits) {
    record.sectorsErased = 0;
    record.statusReads = 1;
    if (lnk::ReadStatus() != lnk::kBootloaderReady) {
        frontend.Message("BL not ready", "FlashErase");
        return std::nullopt;
    }
    // Only the low 16 bits are used as the device code, both for the sector map and for the fit
    // check.
    const uint32_t flashType = lnk::ReadFlashType();
    std::optional<flash::ChipSectors> chip =
        flash::FirmwareSectors(static_cast<uint16_t>(flashType), skipBoot);
    if (!chip) {
        frontend.Message(Format("Flash Type %08X Not Supported!", flashType), "FlashErase");
    } else if (fits && !fits(static_cast<uint16_t>(flashType))) {
        return std::nullopt;
    }
    return chip;
}

// Walks from top down to first inclusive. For example, top 5 and first 2 erase sectors 5, 4, 3 and
// 2, leaving sectorsErased at 4 and statusReads at 5.
bool EraseSectorsDown(Frontend& frontend, JobRecord& record, int top, int first) {
    // Passed to each erase command, so a stop or a stall of kNoProgressLimitMs can cut a slow
    // sector erase short.
    const auto giveUp = [&record] { return record.ShouldStop(plat::NowMs()); };
    for (int index = top; index >= first; --index) {
        if (record.stop.load()) {
            return false;  // the job has ended: nothing more is sent, nothing shown
        }
        // A failed lookup reads as offset 0: erasing there would wipe the boot code.
        const std::optional<uint32_t> start = LookUpSectorStart(index);
        if (start) {
            // From the first erase command on, the flash no longer holds what it held, nor
            // any byte a write before acknowledged.
            record.flash = info::FlashState::Erased;
            record.checksum = 0;
        }
        if (!start || lnk::EraseSector(*start, giveUp) != 0) {
            // A failure caused by the job being stopped stays silent, matching the early return
            // above.
            if (!record.stop.load()) {
                frontend.Message(Format("Flash Erase Sector:%d", index), "Flash Erase");
            }
            return false;
        }
        // Each erased sector counts as progress, which keeps a long erase from tripping the
        // no-progress limit.
        record.lastProgressMs = plat::NowMs();
        ++record.sectorsErased;
        ++record.statusReads;
        if (lnk::ReadStatus() != lnk::kBootloaderReady) {
            frontend.Message("BL not ready! Something wrong!!!", "ERR");
            return false;
        }
        frontend.SectorErased(index);
    }
    return true;
}

// On failure the gauge stays grey: the job's end puts it back.
bool EraseRange(Frontend& frontend, JobRecord& record, int top, int first, uint32_t address,
                uint32_t size) {
    frontend.EraseStarted(top, first);
    if (!EraseSectorsDown(frontend, record, top, first)) {
        return false;
    }
    // Sent only after every sector is erased, so the projector never gets a range over flash that
    // still holds old data.
    if (lnk::SetFlashRange(address, size) != 0) {
        frontend.Message("Flash Address&Size write error!", "Error");
        return false;
    }
    frontend.EraseEnded();
    return true;
}

}  // namespace

std::optional<uint32_t> LookUpSectorStart(int index) {
    const uint32_t start = lnk::SectorStart(static_cast<uint32_t>(index));
    // Only sector 0 starts at offset 0: a 0 for any other sector is an identification
    // that failed on the way.
    if (start == 0 && index != 0) {
        return std::nullopt;
    }
    return start;
}

void EraseFirmware(Frontend& frontend, JobRecord& record, bool skipBoot, const ChipCheck& fits) {
    record.eraseDone = false;
    const std::optional<flash::ChipSectors> chip = IdentifyChip(frontend, record, skipBoot, fits);
    if (!chip) {
        return;
    }
    // With the boot area spared, both the erase and the announced range start at kBootSize and end
    // at record.total.
    const uint32_t address = skipBoot ? firmware::kBootSize : 0;
    const uint32_t size = static_cast<uint32_t>(record.total.load()) - address;
    if (EraseRange(frontend, record, chip->top, chip->first, address, size)) {
        record.eraseDone = true;
    }
}

void EraseLogo(Frontend& frontend, JobRecord& record, uint32_t logoAddress, bool skipBoot,
               const ChipCheck& fits) {
    record.eraseDone = false;
    const std::optional<flash::ChipSectors> chip = IdentifyChip(frontend, record, skipBoot, fits);
    if (!chip) {
        return;
    }
    // The logo address is a device address; subtracting the model's flash base gives the flash
    // offset that the sector map uses.
    const uint32_t base = lnk::model7616.load() ? firmware::kFlashBase7616 : firmware::kFlashBase;
    const uint32_t logoOffset = logoAddress - base;
    const auto total = static_cast<uint32_t>(record.total.load());
    const flash::LogoSectorsResult found =
        flash::LogoSectors(*chip, logoOffset, total, &LookUpSectorStart);
    if (found.outcome == flash::LogoSearch::LookupFailed) {
        frontend.Message(Format("Flash Erase Sector:%d", found.failedSector), "Flash Erase");
        return;
    }
    if (found.outcome == flash::LogoSearch::NotAtBoundary) {
        frontend.Message("Logo address does not at the sector boundary!", "Invalid logo address");
        return;
    }
    // The span's last sector is the top, since erasing runs downward; the announced size is total
    // bytes from logoOffset.
    if (EraseRange(frontend, record, found.span.last, found.span.first, logoOffset, total)) {
        record.eraseDone = true;
    }
}

}  // namespace job
