#pragma once
// A virtual projector's flash kept in a file across runs, as a real projector keeps it
// across power cycles: <dir>/<serial>.flash holds the chip's bytes, nothing else.
//
// A missing file is erased flash (all 0xFF). A file of another size than the chip, a
// symbolic link or anything but a regular file is refused (it belongs to another chip, is
// damaged or was planted): it is never overwritten, and a FIFO never blocks the reading.
// A save writes a scratch file of a fresh name beside it, flushes it to the disk and
// renames it over the old one, so that a crash or a full disk never leaves a half-written
// flash file.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim::cli {

// The file name for a serial string: characters other than letters, digits, '-' and
// '_' become "%XX", so that two serials never share a file and none leaves the
// directory; ".flash" follows.
std::string FlashFileName(const std::string& serial);

// The flash bytes from `path` (chip size `size`); all 0xFF when the file does not
// exist. Nothing, with the reason in `error`, when it cannot be read or has another size.
std::optional<std::vector<uint8_t>> LoadFlashFile(const std::string& path, uint32_t size,
                                                  std::string& error);

// Replaces `path` with `data` (scratch file ".<name>.XXXXXX", fsync, rename, fsync of the
// directory). False, with the reason in `error`, when any step fails; the old file then
// stays.
bool SaveFlashFile(const std::string& path, std::span<const uint8_t> data, std::string& error);

}  // namespace sim::cli
