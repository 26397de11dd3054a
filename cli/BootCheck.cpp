/*
 * After a job, CheckBoot waits until the projector attaches again in its application, then asks
 * for its release and compares it with the image's. The result is NotBack, NoRelease, OtherRelease
 * or Confirmed, tested in that order, each with a sentence; the release is set only for the last
 * two. The wait sleeps on nudges but wakes at least every kLookMs, so the link is looked at again
 * even when no nudge arrives.
 */
#include "cli/BootCheck.h"

#include <algorithm>

#include "domain/firmware/FirmwareImage.h"
#include "domain/info/InfoText.h"
#include "link/Information.h"
#include "link/LinkState.h"
#include "platform/clock/Clock.h"
#include "platform/clock/Nudge.h"

namespace cli {
namespace {

// Clock milliseconds between looks at the link when no attach wakes the wait.
constexpr uint32_t kLookMs = 250;

bool BackInApplication(uint32_t attachesBefore) {
    // A changed attach count shows an attach since the caller took its count, so a link still
    // attached from before does not count.
    return lnk::attached.load() && lnk::attachCount.load() != attachesBefore &&
           !lnk::ostrelMode.load();
}

bool AwaitApplication(uint32_t attachesBefore, uint64_t waitMs) {
    const uint64_t deadline = plat::NowMs() + waitMs;
    uint64_t seen = plat::Nudges();
    while (!BackInApplication(attachesBefore)) {
        const uint64_t now = plat::NowMs();
        if (now >= deadline) {
            return false;
        }
        // Sleeps for the remaining time, capped at kLookMs: 1000 ms left gives 250. The count it
        // returns is passed back on the next call.
        seen = plat::AwaitNudge(seen,
                                static_cast<uint32_t>(std::min<uint64_t>(deadline - now, kLookMs)));
    }
    return true;
}

std::string Seconds(uint64_t ms) {
    // Keeps one truncated decimal: 2500 gives "2.5", 1250 gives "1.2" and 3000 gives "3".
    return std::to_string(ms / 1000) +
           (ms % 1000 != 0 ? "." + std::to_string(ms % 1000 / 100) : "");
}

}  // namespace

BootFinding CheckBoot(uint32_t attachesBefore, uint32_t imageRelease, uint64_t waitMs) {
    BootFinding finding;
    const std::string image = firmware::FormatRelease(imageRelease);
    if (!AwaitApplication(attachesBefore, waitMs)) {
        finding.boot = Boot::NotBack;
        finding.text = "the projector did not come back in its application within " +
                       Seconds(waitMs) + " s: it was not seen running release " + image;
        return finding;
    }
    const std::optional<lnk::InfoRecord> answer = lnk::QueryInformation().release;
    if (!answer) {
        finding.boot = Boot::NoRelease;
        finding.text =
            "the projector came back in its application but did not answer its "
            "release: it was not seen running release " +
            image;
        return finding;
    }
    // Stored before the comparison, so an OtherRelease finding also reports the release found.
    finding.release = shell::PackedRelease(*answer);
    const std::string running = firmware::FormatRelease(*finding.release);
    if (*finding.release != imageRelease) {
        finding.boot = Boot::OtherRelease;
        finding.text = "the projector came back running release " + running +
                       ", not the image's release " + image;
        return finding;
    }
    finding.boot = Boot::Confirmed;
    finding.text = "the projector came back running release " + running;
    return finding;
}

}  // namespace cli
