#pragma once
// The process log on disk: an INI file that only grows at its end and is never read whole.
// A job's section goes on in one append; its "Process status" value sits in a field of fixed
// room, followed by a line of blanks that fills the rest, and each new status overwrites that
// field in place. A record so costs the same time and memory whatever the log already holds,
// and jobs of several processes appending side by side never lose each other's lines.
// A log grown past kRotateBytes is moved aside to "<log>.old" when a job opens it.
#include <sys/types.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace processlog {

// The log cannot be opened or written; the text says which file and why.
class LogFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Size past which the next job moves the log aside and starts a fresh one.
constexpr off_t kRotateBytes = off_t{4} << 20;
// Bytes kept for a status value; a longer status is cut to this room.
constexpr size_t kStatusRoom = 120;
// How much of the log's end is read to learn the last jobs' section names.
constexpr size_t kTailBytes = size_t{64} << 10;
// How long (clock ms) a job tries for the lock that moving the log aside needs; without it
// the log is not moved this time and the job's section is appended all the same.
constexpr unsigned kRotateLockMs = 500;

using Keys = std::vector<std::pair<std::string, std::string>>;

class LogFile {
  public:
    // Opens `path` for appending: created when missing, never through a symbolic link,
    // nothing but a regular file (a FIFO or a device is refused without blocking).
    explicit LogFile(std::string path);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    const std::string& Path() const { return path_; }

    // The section names within the last kTailBytes of the log, in file order.
    std::vector<std::string> RecentSections() const;

    // Appends "[section]", the keys in order, each of `fieldKeys` with an empty field of
    // the status's room (for a value learned while the job runs) and last `statusKey` with
    // an empty status field.
    void AppendSection(std::string_view section, const Keys& keys, std::string_view statusKey,
                       const std::vector<std::string>& fieldKeys = {});

    // Overwrites the field of fieldKeys[index] of the section appended last, as a status.
    void WriteField(size_t index, std::string_view text);

    // Overwrites the status field of the section appended last with `text` (one line,
    // cut to kStatusRoom bytes).
    void WriteStatus(std::string_view text);

  private:
    void RotateIfLarge();
    void OpenFile();

    std::string path_;
    int fd_ = -1;
    off_t statusAt_ = -1;          // where the status value of our section starts
    std::vector<off_t> fieldsAt_;  // where the values of its other fields start
};

// The status field as it is written: the value, its line end, then blanks and a line end
// filling the rest of the room (kStatusRoom + 2 bytes in all).
std::string StatusField(std::string_view text);

}  // namespace processlog
