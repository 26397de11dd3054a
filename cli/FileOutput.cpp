/*
 * Writes a command's output file. WriteAll keeps writing through short and interrupted writes.
 * WriteFileWhole either sends the bytes to standard output or writes a temporary file beside the
 * target, syncs it, and renames it over the target. Each failure is raised as a job-failed Failure
 * with the system's error text, after the temporary file is removed.
 */
#include "cli/FileOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/ExitCode.h"

namespace cli {
namespace {

[[noreturn]] void Fail(const std::string& path, int error) {
    throw Failure(ExitCode::JobFailed, "cannot write " + path + ": " + std::strerror(error));
}

}  // namespace

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes counts as a failure, so the loop cannot spin without progress.
        if (written <= 0) {
            return false;
        }
        bytes = bytes.subspan(static_cast<size_t>(written));
    }
    return true;
}

void WriteFileWhole(const std::string& path, std::span<const uint8_t> bytes) {
    if (path == "-") {
        if (::isatty(STDOUT_FILENO) != 0) {
            throw Failure(ExitCode::Usage,
                          "standard output is a terminal: give -o a file name, or send the "
                          "output to a file or a pipe");
        }
        if (!WriteAll(STDOUT_FILENO, bytes)) {
            Fail("standard output", errno);
        }
        return;
    }
    // mkstemp replaces the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy.
    // The file sits in the target's folder, so the rename stays on one file system.
    std::string pattern = path + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        Fail(path, errno);
    }
    const std::string temporary(name.data());
    // mkstemp makes the file private; the result gets the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    const bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // Saved before close, which may overwrite errno.
    const int writeError = errno;
    if (::close(fd) != 0 || !written) {
        // If writing succeeded, the failure came from close and its errno is the one reported.
        const int error = written ? errno : writeError;
        ::unlink(temporary.c_str());
        Fail(path, error);
    }
    // Until this rename succeeds, an existing file under the target name keeps its old content.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        Fail(path, error);
    }
}

}  // namespace cli
