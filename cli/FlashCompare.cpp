/*
 * Tells whether the attached projector's flash already holds a file by comparing sums, without
 * erasing or writing. RangeOf works out the offset, length and byte sum a job would write.
 * CompareFlash switches a projector found in its application into its bootloader, has
 * CompareInBootloader set the range and read the projector's sum, then restarts it unless told to
 * stay. Each mode switch is judged by polling the link's shared attach state (attached,
 * ostrelMode, attachCount), not by the command's answer. A Failure during the comparison still
 * restarts the projector before it is rethrown.
 */
#include "cli/FlashCompare.h"

#include <chrono>
#include <functional>
#include <numeric>
#include <thread>

#include "domain/firmware/FirmwareImage.h"
#include "link/Commands.h"
#include "link/LinkState.h"
#include "platform/drv/DrvStatus.h"

namespace cli {
namespace {

constexpr auto kLookInterval = std::chrono::milliseconds(20);

std::string HexWord(uint32_t value) {
    return Hex(value, 4);
}

// Waits until `done` holds or `seconds` pass; whether it held.
bool AwaitCondition(const std::function<bool()>& done, double seconds) {
    // The condition is tested before the deadline, so with zero seconds `done` is still asked
    // once.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(seconds));
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kLookInterval);
    }
    return true;
}

void EnterBootloader(double waitSeconds) {
    const uint16_t status = lnk::ReadStatus();
    if (status != lnk::kApplicationReady) {
        throw Failure(ExitCode::JobFailed,
                      "the projector is not ready to enter its bootloader "
                      "(status " +
                          HexWord(status) + "); nothing was compared");
    }
    // The wait below needs attachCount to differ from this value, so a projector still attached
    // from before the switch never counts as arrived.
    const uint32_t before = lnk::attachCount.load();
    const uint32_t result = lnk::EnterBootloader();
    // Whether the switch worked shows when the projector attaches in its bootloader; a
    // failed acknowledgement alone proves nothing (a 0x7616 projector leaves before it).
    const bool arrived = AwaitCondition(
        [before] {
            return lnk::attached.load() && lnk::ostrelMode.load() &&
                   lnk::attachCount.load() != before;
        },
        waitSeconds);
    if (!arrived) {
        throw Failure(ExitCode::JobFailed, "the projector did not come back in its bootloader (" +
                                               Hex(result, 8) + "); nothing was compared");
    }
}

// Back into the application; whether it arrived there.
bool Restart(double waitSeconds) {
    // Taken before the status read and the exit command, so an attach that happens during
    // ExitBootloader still counts as a new one.
    const uint32_t before = lnk::attachCount.load();
    if (lnk::ReadStatus() != lnk::kBootloaderReady) {
        return false;
    }
    const uint32_t result = lnk::ExitBootloader();
    // 0 or drv::kCancelled lets the wait go on; any other result gives false at once, without
    // waiting.
    if (result != 0 && result != drv::kCancelled) {
        return false;
    }
    return AwaitCondition(
        [before] {
            return lnk::attached.load() && !lnk::ostrelMode.load() &&
                   lnk::attachCount.load() != before;
        },
        waitSeconds);
}

// Bytes are added into a uint32_t, which wraps modulo 2^32; bytes {0x01, 0xFF} from 0 give 0x100.
// `from` must not pass the end; RangeOf keeps this.
uint32_t Sum(const std::vector<uint8_t>& bytes, size_t from) {
    return std::accumulate(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(),
                           uint32_t{0});
}

Comparison CompareInBootloader(const FlashRange& range) {
    Comparison comparison;
    comparison.serial = lnk::AttachedStrings().serial;
    // The range and sum commands are only sent to a bootloader that reports itself ready.
    if (lnk::ReadStatus() != lnk::kBootloaderReady) {
        throw Failure(ExitCode::JobFailed,
                      "the projector's bootloader is not ready; nothing was compared");
    }
    if (lnk::SetFlashRange(range.address, range.size) != 0) {
        throw Failure(ExitCode::JobFailed,
                      "the projector did not take the file's range; nothing was compared");
    }
    comparison.flashChecksum = lnk::ReadFlashChecksum();
    // kChecksumFailed is the link's value for a sum it could not read, so it is never compared
    // with the file's.
    if (comparison.flashChecksum == lnk::kChecksumFailed) {
        throw Failure(ExitCode::JobFailed,
                      "the projector did not tell its flash checksum; nothing was compared");
    }
    comparison.equal = comparison.flashChecksum == range.fileChecksum;
    return comparison;
}

}  // namespace

FlashRange RangeOf(const job::Source& source, const ProjectorFacts& facts, bool skipBoot) {
    const std::vector<uint8_t>& bytes = source.bytes.Vector();
    FlashRange range;
    size_t from = 0;  // the first byte of the file the job writes
    if (source.kind == job::Source::Kind::Firmware) {
        from = skipBoot ? firmware::kBootSize : 0;
        // An image no longer than the boot area is rejected here, since bytes.size() - from below
        // would be zero or wrap.
        if (bytes.size() <= from) {
            throw Failure(ExitCode::FileInvalid,
                          source.fileName + ": the image ends within the boot area");
        }
        range.address = static_cast<uint32_t>(from);
    } else {
        if (!facts.information || !facts.information->logoAddress) {
            throw Failure(ExitCode::JobFailed,
                          "the projector has not told where its logo is (a projector in its "
                          "bootloader is not asked): nothing was compared");
        }
        // The projector reports its logo as an absolute address; subtracting its model's flash
        // base gives the flash offset, so an address of base + 0x10000 becomes offset 0x10000.
        const uint32_t base = facts.Model7616() ? firmware::kFlashBase7616 : firmware::kFlashBase;
        range.address = *facts.information->logoAddress - base;
    }
    // The range covers exactly the bytes the job would write, from `from` to the end of the file.
    range.size = static_cast<uint32_t>(bytes.size() - from);
    range.fileChecksum = Sum(bytes, from);
    return range;
}

Comparison CompareFlash(const FlashRange& range, bool stayInBootloader, double waitSeconds) {
    // Read once before any switch; it decides both entering the bootloader and the restart
    // afterwards.
    const bool foundInApplication = !lnk::ostrelMode.load();
    if (foundInApplication) {
        EnterBootloader(waitSeconds);
    }
    Comparison comparison;
    try {
        comparison = CompareInBootloader(range);
    } catch (const Failure&) {
        // Left as it was found, as far as it lies with us.
        if (foundInApplication && !stayInBootloader) {
            // Whether the restart worked is not reported on this path; the comparison's Failure is
            // what the caller gets.
            Restart(waitSeconds);
        }
        throw;
    }
    // `restarted` stays false for a projector found in its bootloader or kept there with
    // stayInBootloader.
    if (foundInApplication && !stayInBootloader) {
        comparison.restarted = Restart(waitSeconds);
    }
    return comparison;
}

}  // namespace cli
