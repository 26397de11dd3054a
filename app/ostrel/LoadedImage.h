#pragma once
// What the last file load left for the job: the check results of a firmware image
// (imageValid, the flash table copies, imageRelease), read by the status tick (Start is
// enabled only for a valid image), and the bytes the job flashes.
#include <cstdint>

#include "domain/firmware/FirmwareImage.h"
#include "job/SharedBytes.h"

namespace ostrel {

extern firmware::ImageCheckState imageCheck;
// The last check read the image as layout 2 (a 0x7616 projector was identified then).
extern bool imageCheckedAsLayout2;

// The bytes the next job flashes, held from the load: the firmware image exactly as it was
// read and checked, or the logo exactly as it was encoded and held against the size limit.
// Empty when the last load gave nothing to flash. A file changed or replaced on disk after
// the load never reaches the projector. A job shares them: it makes no copy of its own.
extern job::SharedBytes loadedJobBytes;

}  // namespace ostrel
