/*
 * One engine, made on first call; FlashJob names its record for the window.
 */
#include "app/ostrel/FlashJob.h"

namespace ostrel {

job::Engine& JobEngine() {
    static job::Engine engine;
    return engine;
}

FlashJobRecord& FlashJob = JobEngine().Record();

void ResetFlashJob() {
    FlashJob.Reset();
}

}  // namespace ostrel
