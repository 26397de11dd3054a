#include "log/Myini.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "domain/firmware/FirmwareImage.h"
#include "log/LogFile.h"
#include "platform/vcl/core/DateTime.h"
#include "platform/vcl/core/MessageBox.h"
#include "platform/vcl/core/Paths.h"
#include "platform/vcl/core/PrivateFolder.h"

namespace processlog {

std::string LogSection;

namespace {

constexpr const char* kStatusKey = "Process status";
// Written after the keys of the job's start, in a field of its own that the job fills in
// place when the projector names its serial later.
constexpr const char* kPortKey = "DevicePort    ";
constexpr const char* kSerialKey = "DeviceSerial  ";
constexpr const char* kSectionFormat = "yyyy-mm-dd hh:mm:ss AM/PM";

// Whether the current job's log could be written; a failing log is reported once a job.
bool logWritable = true;

// Beside the executable means a build tree or a portable copy: a folder the user may
// write that is no folder of the installed system. Root may write everywhere, so
// writability alone would put root's log among the system's programs.
bool LogGoesBeside(const std::string& folder) {
    return !folder.empty() && !vcl::IsSystemFolder(folder) && ::access(folder.c_str(), W_OK) == 0;
}

// Where the state folder is: its base as the environment names it, and the folders below.
struct StateLocation {
    std::string base;
    std::vector<std::string> below;
    std::string Path() const {
        std::string path = base;
        for (const std::string& name : below) {
            path += "/" + name;
        }
        return path;
    }
};

StateLocation StateFolder() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state != 0) {
        return {state, {"ostrel"}};
    }
    const char* home = std::getenv("HOME");
    return {home != nullptr ? home : "", {".local", "state", "ostrel"}};
}

Keys JobKeys(const JobDescription& job) {
    Keys keys = {{"File", job.file},
                 {"Device        ", job.device},
                 {"DeviceRelease ", job.deviceRelease},
                 {"DeviceVersion ", job.deviceVersion},
                 {"DeviceLife    ", job.deviceLife}};
    if (job.fileRelease) {
        keys.emplace_back("FileRelease   ", firmware::FormatRelease(*job.fileRelease));
    }
    keys.emplace_back(kPortKey, job.port);
    return keys;
}

// The log of the current job, open from its start to the next job's; the job's engine and
// its writer thread both write status lines.
std::mutex logMutex;
std::unique_ptr<LogFile> currentLog;

// Opens the log for a new job; the state folder is made (private) or checked first.
std::unique_ptr<LogFile> OpenLog(const std::string& path) {
    const StateLocation state = StateFolder();
    if (vcl::ExtractFileDir(path) == state.Path()) {
        vcl::PrivateFolder(state.base, state.below);
    }
    return std::make_unique<LogFile>(path);
}

// A section name no recent job of this log has: a second job started within the same
// second gets a section of its own.
std::string FreshSection(const LogFile& log, const std::string& named) {
    const std::vector<std::string> recent = log.RecentSections();
    const auto taken = [&](const std::string& name) {
        return std::find(recent.begin(), recent.end(), name) != recent.end();
    };
    std::string section = named;
    for (int n = 2; taken(section); ++n) {
        section = named + " (" + std::to_string(n) + ")";
    }
    return section;
}

}  // namespace

namespace {
std::string logName;
std::string sectionSuffix;
}  // namespace

void SetProcessLogName(const std::string& name) {
    logName = name;
}

void SetSectionSuffix(const std::string& suffix) {
    sectionSuffix = suffix;
}

std::string ProcessLogPath() {
    const std::string executable = vcl::ExecutablePath();
    const std::string beside = logName.empty()
                                   ? vcl::ChangeFileExt(executable, ".LOG")
                                   : vcl::ExtractFileDir(executable) + "/" + logName + ".LOG";
    if (LogGoesBeside(vcl::ExtractFileDir(beside))) {
        return beside;
    }
    return StateFolder().Path() + "/" + vcl::ExtractFileName(beside);
}

bool StartProcessLog(const JobDescription& job) {
    std::string named = vcl::FormatDateTime(kSectionFormat, vcl::Now());
    if (!sectionSuffix.empty()) {
        named += " " + sectionSuffix;
    }
    const std::string path = ProcessLogPath();
    std::string problem;
    {
        const std::lock_guard lock(logMutex);
        currentLog.reset();
        LogSection = named;
        try {
            auto log = OpenLog(path);
            LogSection = FreshSection(*log, named);
            log->AppendSection(LogSection, JobKeys(job), kStatusKey, {kSerialKey});
            log->WriteField(0, job.serial);
            currentLog = std::move(log);
        } catch (const std::exception& error) {
            problem = error.what();
        }
        logWritable = currentLog != nullptr;
    }
    if (!problem.empty()) {
        vcl::MessageBox("The process log " + path + " cannot be written.\n" + problem +
                            "\nThe job goes on without its record.",
                        "Process log");
    }
    return problem.empty();
}

namespace {

// Writes into the current job's section; a failing write is reported by StartProcessLog's
// message already and not again.
bool WriteCurrent(const std::function<void(LogFile&)>& write) {
    const std::lock_guard lock(logMutex);
    if (!logWritable || currentLog == nullptr || LogSection.empty()) {
        return false;
    }
    try {
        write(*currentLog);
        return true;
    } catch (const std::exception&) {
        logWritable = false;
        return false;
    }
}

}  // namespace

bool WriteProcessSerial(const std::string& serial) {
    return WriteCurrent([&serial](LogFile& log) { log.WriteField(0, serial); });
}

bool WriteProcessStatus(const std::string& text) {
    return WriteCurrent([&text](LogFile& log) { log.WriteStatus(text); });
}

}  // namespace processlog
