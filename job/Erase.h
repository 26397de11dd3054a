#pragma once
// The erases a job runs before it writes: the firmware area or the logo's sectors, from
// the highest sector down, reported to the front end as a sector gauge; then the projector
// is told where the data goes and how long it is. Failures are shown through Message and
// leave record.eraseDone unset.
#include <cstdint>
#include <optional>

#include "job/Engine.h"

namespace job {

// The firmware area from flash offset 0 (or from the end of the boot area when it is
// spared) for record.total bytes less that start.
void EraseFirmware(Frontend& frontend, JobRecord& record, bool skipBoot);
// The sectors holding record.total bytes from the logo's device address.
void EraseLogo(Frontend& frontend, JobRecord& record, uint32_t logoAddress, bool skipBoot);

// The flash offset at which sector `index` starts; nullopt when the lookup failed.
std::optional<uint32_t> LookUpSectorStart(int index);

}  // namespace job
