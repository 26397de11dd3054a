/*
 * Builds the process log's description of a job from the request and from what the link currently
 * knows of the attached projector. File names are resolved to full paths.
 */
#include "job/JobLogRecord.h"

#include <filesystem>
#include <system_error>

#include "link/LinkState.h"
#include "link/UsbConnection.h"

namespace job {

processlog::JobDescription DescribeJob(const Request& request) {
    processlog::JobDescription job;
    job.file = FullPath(request.source.fileName);
    job.device = request.projector.description;
    job.deviceRelease = request.projector.releaseLine;
    job.deviceVersion = request.projector.versionLine;
    job.deviceLife = request.projector.lifeLine;
    if (request.source.kind == Source::Kind::Firmware) {
        job.fileRelease = request.source.imageRelease;
    }
    job.port = lnk::AttachedStrings().location;
    job.serial = NamedSerial();
    return job;
}

std::string NamedSerial() {
    // The serial is empty unless a device is attached and its serial index is
    // kOstrelModeSerialIndex.
    if (!lnk::attached.load() || lnk::serialNumberIndex.load() != lnk::kOstrelModeSerialIndex) {
        return "";
    }
    return lnk::AttachedStrings().serial;
}

std::string FullPath(const std::string& fileName) {
    if (fileName.empty() || fileName == "-") {
        return fileName;
    }
    std::error_code error;
    // On error the given name is returned unchanged; otherwise any part of the path that does not
    // exist is appended lexically after the resolved existing prefix.
    const std::filesystem::path full = std::filesystem::weakly_canonical(fileName, error);
    return error ? fileName : full.string();
}

}  // namespace job
