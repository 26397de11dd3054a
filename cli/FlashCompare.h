#pragma once
// Whether a projector's flash holds a file, without erasing or writing anything: the
// projector is switched into its bootloader, told the file's range, asked for its sum of
// that range, and restarted into its application when it was found there. The sum is the
// one a flash job compares after its write, over the same range the job would write.
#include <cstdint>
#include <string>

#include "cli/ProjectorFacts.h"
#include "job/Engine.h"

namespace cli {

// Where a file lies in the flash and the sum of its bytes there.
struct FlashRange {
    uint32_t address = 0;  // flash offset
    uint32_t size = 0;
    uint32_t fileChecksum = 0;
};

// The range a job with `source` would write: a firmware image from offset 0 (or from the
// end of the boot area with `skipBoot`) to its end, a logo at the projector's logo
// address. A Failure (exit code 4) for a logo when the projector did not tell its logo
// address (in its bootloader it is not asked).
FlashRange RangeOf(const job::Source& source, const ProjectorFacts& facts, bool skipBoot);

struct Comparison {
    uint32_t flashChecksum = 0;
    bool equal = false;
    std::string serial;      // named by the bootloader; empty when never seen
    bool restarted = false;  // found in its application and back there again
};

// Runs the comparison on the attached projector (link open). A projector found in its
// application is restarted into it afterwards unless `stayInBootloader`; one found in its
// bootloader stays there. `waitSeconds` bounds each wait for the projector to change
// modes. A Failure (exit code 4) when the projector does not enter its bootloader or does
// not answer the range or the sum: nothing was compared.
Comparison CompareFlash(const FlashRange& range, bool stayInBootloader, double waitSeconds);

}  // namespace cli
