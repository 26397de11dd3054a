#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "cli/Command.h"
#include "log/Myini.h"
#include "platform/drv/Capture.h"
#include "platform/drv/DeviceChoice.h"

namespace cli {
namespace {

void RefuseUnwritableFolder(const std::string& capture) {
    const std::filesystem::path folder = std::filesystem::path(capture).parent_path();
    const std::string name = folder.empty() ? "." : folder.string();
    if (::access(name.c_str(), W_OK) != 0) {
        throw Failure(ExitCode::Usage,
                      "cannot write the capture files in " + name + ": " + std::strerror(errno));
    }
}

}  // namespace

void ApplyLinkOptions(const LinkOptions& options, bool manyDevices) {
    if (options.devices.size() > 1 && !manyDevices) {
        throw Failure(ExitCode::Usage, "--device may be given once only (more with flash --all)");
    }
    if (!options.capture.empty() && manyDevices) {
        // The children capture, each into its own file; this process sends nothing, and a
        // folder they cannot write in is said before any of them starts.
        RefuseUnwritableFolder(options.capture);
    } else if (!options.capture.empty()) {
        if (const std::string error = drv::StartCapture(options.capture); !error.empty()) {
            throw Failure(ExitCode::Usage, error);
        }
    }
    drv::DeviceChoice choice;
    if (options.devices.size() == 1) {
        choice.portPath = options.devices.front();
    }
    choice.serial = options.serial;
    if (!choice.Any()) {
        drv::ChooseDevice(choice);
        // Several of these processes may start jobs in the same second (flash --all):
        // each job's record is named after its projector as well as the time.
        processlog::SetSectionSuffix(choice.portPath.empty() ? choice.serial : choice.portPath);
    }
}

}  // namespace cli
