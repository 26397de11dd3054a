/*
 * Maps each flash state to its JSON name, status words and advice through one table, so the three
 * texts of a state always come from the same row. MustFlashAgain is true for every state except
 * Untouched and Verified.
 */
#include "domain/info/FlashState.h"

#include <array>
#include <cstddef>

namespace info {
namespace {

struct StateTexts {
    FlashState state;
    const char* name;
    const char* words;
    const char* advice;
};

// The rows follow the enum's order, and the fallback below relies on that: PartlyWritten is row 2.
constexpr std::array<StateTexts, 5> kTexts{{
    {FlashState::Untouched, "untouched", "Nothing was changed.",
     "Nothing was changed: the projector holds what it held before the job."},
    {FlashState::Erased, "erased", "Flash erased: flash it again!",
     "The projector's flash is erased: the projector must be flashed again before it is "
     "switched off, or it may not start."},
    {FlashState::PartlyWritten, "partly_written", "Partly written: flash it again!",
     "The projector's flash is partly written: the projector must be flashed again before it "
     "is switched off, or it may not start."},
    {FlashState::Written, "written", "Written, not verified: flash again!",
     "The projector's flash is written but not verified: the projector must be flashed again "
     "before it is switched off, or it may not start."},
    {FlashState::Verified, "verified", "Verified!",
     "The projector's flash holds the new data and is verified."},
}};

const StateTexts& TextsOf(FlashState state) {
    for (const StateTexts& texts : kTexts) {
        if (texts.state == state) {
            return texts;
        }
    }
    // A value outside the enum gets the PartlyWritten texts, which tell the user to flash again.
    return kTexts[static_cast<size_t>(FlashState::PartlyWritten)];  // the careful fallback
}

}  // namespace

const char* FlashStateName(FlashState state) {
    return TextsOf(state).name;
}

const char* FlashStateWords(FlashState state) {
    return TextsOf(state).words;
}

const char* FlashStateAdvice(FlashState state) {
    return TextsOf(state).advice;
}

bool MustFlashAgain(FlashState state) {
    // Erased, PartlyWritten and Written all leave the projector needing a new flash.
    return state != FlashState::Untouched && state != FlashState::Verified;
}

}  // namespace info
