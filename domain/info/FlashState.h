#pragma once
// What the projector's flash holds, as every ending of a flash job tells it: a stable
// lower_snake name for JSON results, short words for the status line (which the process log
// records) and a sentence on what the user should do.
namespace info {

enum class FlashState {
    Untouched,      // no erase command was sent: the flash holds what it held
    Erased,         // an erase was sent, no block since: old data gone, nothing new
    PartlyWritten,  // blocks were sent after the erase, not all of them acknowledged once
    Written,        // every block acknowledged once, the projector's checksum not (yet) equal
    Verified,       // written and the projector's checksum equals the host's
};

// "untouched", "erased", "partly_written", "written", "verified".
const char* FlashStateName(FlashState state);
// The end of a status line, at most 36 characters: "Nothing was changed.",
// "Partly written: flash it again!", ...
const char* FlashStateWords(FlashState state);
// What the flash holds and what to do, in a sentence for a message or a result line.
const char* FlashStateAdvice(FlashState state);
// Whether the projector must be flashed again before it is switched off.
bool MustFlashAgain(FlashState state);

}  // namespace info
