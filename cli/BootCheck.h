#pragma once
// After a firmware job's checksums matched and the projector was told to restart: the
// wait for it to come back in its application and the release it answers there, which
// proves that it runs the image just written.
#include <cstdint>
#include <optional>
#include <string>

namespace cli {

enum class Boot {
    Confirmed,     // back in its application, answering the image's release
    OtherRelease,  // back in its application, answering another release
    NotBack,       // not back in its application within the wait
    NoRelease,     // back, but its release query went unanswered
};

struct BootFinding {
    Boot boot = Boot::NotBack;
    std::optional<uint32_t> release;  // what the projector answered, packed
    std::string text;                 // one sentence saying what was found
};

// Waits up to `waitMs` clock milliseconds for an attachment after the one counted
// `attachesBefore` (the projector's bootloader) that is in its application, then asks it
// for its release and compares it with `imageRelease` (packed).
BootFinding CheckBoot(uint32_t attachesBefore, uint32_t imageRelease, uint64_t waitMs);

}  // namespace cli
