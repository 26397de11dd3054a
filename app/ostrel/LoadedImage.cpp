/*
 * Storage for the load results the loader leaves and the job reads.
 */
#include "app/ostrel/LoadedImage.h"

namespace ostrel {

firmware::ImageCheckState imageCheck;
bool imageCheckedAsLayout2 = false;
job::SharedBytes loadedJobBytes;

}  // namespace ostrel
