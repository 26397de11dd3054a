#include "log/Myini.h"

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <system_error>

#include "domain/firmware/FirmwareImage.h"
#include "platform/vcl/core/DateTime.h"
#include "platform/vcl/core/IniFile.h"
#include "platform/vcl/core/MessageBox.h"
#include "platform/vcl/core/Paths.h"

namespace processlog {

std::string LogSection;

namespace {

constexpr const char* kStatusKey = "Process status";
constexpr const char* kSectionFormat = "yyyy-mm-dd hh:mm:ss AM/PM";

// Whether the current job's log could be written; a failing log is reported once a job.
bool logWritable = true;

// Beside the executable means a build tree or a portable copy: a folder the user may
// write that is no folder of the installed system. Root may write everywhere, so
// writability alone would put root's log among the system's programs.
bool LogGoesBeside(const std::string& folder) {
    return !folder.empty() && !vcl::IsSystemFolder(folder) && ::access(folder.c_str(), W_OK) == 0;
}

std::string StateFolder() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state != 0) {
        return std::string(state) + "/ostrel";
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/state/ostrel";
}

void WriteKeys(vcl::TIniFile& log, const JobDescription& job) {
    log.WriteString(LogSection, "File", job.file);
    log.WriteString(LogSection, "Device        ", job.device);
    log.WriteString(LogSection, "DeviceRelease ", job.deviceRelease);
    log.WriteString(LogSection, "DeviceVersion ", job.deviceVersion);
    log.WriteString(LogSection, "DeviceLife    ", job.deviceLife);
    if (job.fileRelease) {
        log.WriteString(LogSection, "FileRelease   ", firmware::FormatRelease(*job.fileRelease));
    }
    log.WriteString(LogSection, kStatusKey, "");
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
    const std::string folder = StateFolder();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder + "/" + vcl::ExtractFileName(beside);
}

bool StartProcessLog(const JobDescription& job) {
    LogSection = vcl::FormatDateTime(kSectionFormat, vcl::Now());
    if (!sectionSuffix.empty()) {
        LogSection += " " + sectionSuffix;
    }
    vcl::TIniFile log(ProcessLogPath());
    try {
        // A second job started within the same second gets a section of its own.
        const std::string named = LogSection;
        for (int n = 2; log.SectionExists(LogSection); ++n) {
            LogSection = named + " (" + std::to_string(n) + ")";
        }
        WriteKeys(log, job);
        logWritable = true;
    } catch (const std::exception&) {
        logWritable = false;
        vcl::MessageBox("The process log " + log.FileName() +
                            " cannot be written.\nThe job goes on without its record.",
                        "Process log");
    }
    return logWritable;
}

bool WriteProcessStatus(const std::string& text) {
    if (!logWritable || LogSection.empty()) {
        return false;
    }
    try {
        vcl::TIniFile(ProcessLogPath()).WriteString(LogSection, kStatusKey, text);
        return true;
    } catch (const std::exception&) {
        logWritable = false;
        return false;
    }
}

}  // namespace processlog
