#pragma once
// The erases a job runs before it writes: the firmware area or the logo's sectors, from
// the highest sector down, reported to the front end as a sector gauge; then the projector
// is told where the data goes and how long it is. Failures are shown through Message and
// leave record.eraseDone unset.
#include <cstdint>
#include <functional>
#include <optional>

#include "job/Engine.h"

namespace job {

// Asked with the identified chip's device code before the first erase command: false
// when the data cannot go to that chip. The erase then stops with eraseDone unset and
// shows nothing: the check reports why.
using ChipCheck = std::function<bool(uint16_t deviceCode)>;

// The firmware area from flash offset 0 (or from the end of the boot area when it is
// spared) for record.total bytes less that start.
void EraseFirmware(Frontend& frontend, JobRecord& record, bool skipBoot,
                   const ChipCheck& fits = {});
// The sectors holding record.total bytes from the logo's device address.
void EraseLogo(Frontend& frontend, JobRecord& record, uint32_t logoAddress, bool skipBoot,
               const ChipCheck& fits = {});

// The flash offset at which sector `index` starts; nullopt when the lookup failed.
std::optional<uint32_t> LookUpSectorStart(int index);

}  // namespace job
