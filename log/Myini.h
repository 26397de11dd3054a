#pragma once
// The process log: an INI file with one section per flash job, recording which file went
// to which projector and the job's latest status line. Nothing reads it back. Records are
// appended and the status overwritten in place (log/LogFile.h): a job never waits for the
// log, nor reads it whole, however large it grew or whoever holds its locks.
#include <cstdint>
#include <optional>
#include <string>

namespace processlog {

// What a job's section records when it starts (the captions of the window's lines).
struct JobDescription {
    std::string file;                     // full path of the chosen file
    std::string device;                   // the projector's description line
    std::string deviceRelease;            // the release line
    std::string deviceVersion;            // the version line
    std::string deviceLife;               // the unit life line
    std::optional<uint32_t> fileRelease;  // the image's packed release; firmware jobs only
    std::string port;                     // where the projector is plugged in ("1-4.2")
    std::string serial;                   // the projector's serial; empty until it names one
};

// The name of the current job's section; empty before the first job.
extern std::string LogSection;

// Where the log goes: the executable's path with ".LOG" when its folder is writable and
// is no system folder (vcl::IsSystemFolder, for root too), otherwise the same file name in the
// user's state folder ($XDG_STATE_HOME/ostrel, else ~/.local/state/ostrel), which the job's
// start creates private (0700) when needed and refuses when it is a link or another user's.
std::string ProcessLogPath();

// The log's file name without ".LOG"; empty (the default) takes the executable's own name.
// A program that records the window's jobs in the window's log names it "ostrel".
void SetProcessLogName(const std::string& name);

// Text put after the time in the name of each new section, after one blank; empty (the
// default) for none. Jobs that run side by side in several processes and start in the
// same second give their projector's port here, so that each keeps a section of its own.
void SetSectionSuffix(const std::string& suffix);

// Opens a new section named after the current local time and writes the job's keys.
// Returns false, after telling the user once, when the log cannot be written: the job
// itself goes on, only its record is missing.
bool StartProcessLog(const JobDescription& job);

// Writes the serial the projector named once its job had begun (its bootloader names one,
// its application none) into the current section's "DeviceSerial  " field.
bool WriteProcessSerial(const std::string& serial);

// Replaces the current section's "Process status" with `text` (cut to 120 bytes). Failures are
// reported by StartProcessLog's message already and are not repeated for every status line.
bool WriteProcessStatus(const std::string& text);

}  // namespace processlog
