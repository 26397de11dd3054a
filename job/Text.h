#pragma once
// The job's texts: the confirmations, the status lines (blanks included: the process log
// records them as they stand) and printf-style formatting of the lines with numbers.
#include <string>

namespace job {

inline constexpr char kOlderQuestion[] =
    "File release date is older than device's!\n\n      Press <OK> to replace it.";
inline constexpr char kStartQuestion[] = "Press <OK> to start erase and update the firmware";
inline constexpr char kIrreversibleQuestion[] =
    "Firmware update is not reversible!\n\n  Once it started it can not stop!\n\n"
    "          Press <OK> to start!";

inline constexpr char kSwitchingStatus[] = "Switching to programming mode...                 ";
inline constexpr char kEraseFirmwareStatus[] = "Erasing old firmware...                          ";
inline constexpr char kEraseLogoStatus[] = "Erasing old logo...                              ";
inline constexpr char kUpgradeFirmwareStatus[] =
    "Upgrading new firmware...                        ";
inline constexpr char kChangeLogoStatus[] = "Changing new logo...                             ";
inline constexpr char kCompletedStatus[] = "Update Completed!   ";
inline constexpr char kVerified[] = " Verified!";
inline constexpr char kInvalidMark[] = " invalid!";
inline constexpr char kRestartStatus[] = "Projector restarted! The job starts again (%d of %d).";
inline constexpr char kUnconfirmedRestartStatus[] =
    "Block unconfirmed! The job starts again (%d of %d).";
inline constexpr char kLeftBeforeEraseStatus[] =
    "Flash job ended before the erase: nothing was changed.";
// The endings after the start: each is followed by what the flash holds
// (info::FlashStateWords); the whole line fits the window's status line (54 characters).
inline constexpr char kEraseFailedEnding[] = "Erase failed! ";
inline constexpr char kChecksumInvalidEnding[] = "Checksum invalid! ";
inline constexpr char kTooManyRestartsEnding[] = "Too many restarts! ";
inline constexpr char kNoProgressEnding[] = "Stuck for 5 min! ";
inline constexpr char kLeftEnding[] = "Left by the user! ";
// The refusal of an image no larger than the boot area it would spare (its size, the boot size).
inline constexpr char kBootAreaRefusal[] = "Image size (%X) < Bootsize (%X)";
inline constexpr char kWriteFailureStatus[] = "USB WritePipe Err:0%X, attempt %d of %d";

// printf formatting into a string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace job
