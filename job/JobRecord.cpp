/*
 * Returns every field of a job record, state included, to the value its member initializer gives.
 */
#include "job/JobRecord.h"

namespace job {

void JobRecord::Reset() {
    position = 0;
    total = 0;
    checksum = 0;
    busy = false;
    eraseDone = false;
    writeDone = false;
    writeComplete = false;
    projectorLeft = false;
    cannotVerify = false;
    flash = info::FlashState::Untouched;
    lastProgressMs = 0;
    stop = false;
    state = State::Idle;
    sectorsErased = 0;
    statusReads = 0;
    blocksAcknowledged = 0;
    blockRetries = 0;
    writeStartTime = 0;
}

}  // namespace job
