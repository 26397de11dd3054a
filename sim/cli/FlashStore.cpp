/*
 * Stores a projector's flash image as a plain file. LoadFlashFile accepts only a regular file of
 * exactly the chip's size, or no file. SaveFlashFile writes and flushes a scratch file in the same
 * folder, then renames it over the target, so the target holds either the old image or the new
 * one.
 */
#include "sim/cli/FlashStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sim::cli {
namespace {

// Reads errno, so callers build the message before close or unlink can change it.
std::string Reason(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // "out/p.flash" gives "out", "/p.flash" gives "/", and a bare name gives ".".
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteAll(int fd, std::span<const uint8_t> data) {
    while (!data.empty()) {
        const ssize_t wrote = ::write(fd, data.data(), data.size());
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes counts as failure, so the loop cannot spin.
        if (wrote <= 0) {
            return false;
        }
        data = data.subspan(static_cast<size_t>(wrote));
    }
    return true;
}

}  // namespace

std::string FlashFileName(const std::string& serial) {
    std::string name;
    for (const char c : serial) {
        const auto u = static_cast<unsigned char>(c);
        // Letters, digits, '-' and '_' stay, and anything else becomes %XX in upper-case hex:
        // "A/1" becomes "A%2F1.flash", so no serial adds a path separator.
        if (std::isalnum(u) != 0 || c == '-' || c == '_') {
            name.push_back(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", u);
            name += escaped;
        }
    }
    return name + ".flash";
}

std::optional<std::vector<uint8_t>> LoadFlashFile(const std::string& path, uint32_t size,
                                                  std::string& error) {
    // No link is followed, and a FIFO or a device opens without blocking, to be refused.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            // A missing file means a fresh image of size bytes, all 0xFF.
            return std::vector<uint8_t>(size, 0xFF);
        }
        error = errno == ELOOP ? path + " is a symbolic link; it is left as it is"
                               : Reason("cannot read", path);
        return std::nullopt;
    }
    struct stat status {};
    // A FIFO or a device, having opened without blocking, fails S_ISREG here.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size != static_cast<off_t>(size)) {
        ::close(fd);
        error = path + " is not a flash file of this chip (" + std::to_string(size) +
                " bytes); it is left as it is";
        return std::nullopt;
    }
    std::vector<uint8_t> data(size);
    size_t got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // End of file before size bytes also counts as a read failure.
        if (n <= 0) {
            error = Reason("cannot read", path);
            ::close(fd);
            return std::nullopt;
        }
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    return data;
}

bool SaveFlashFile(const std::string& path, std::span<const uint8_t> data, std::string& error) {
    // A scratch file of a fresh name (mkostemp creates it exclusively, never through a
    // link): simulators sharing a folder, or another user's planted name, never meet it.
    const std::string folder = DirectoryOf(path);
    const size_t slash = path.rfind('/');
    std::string temporary =
        folder + "/." + (slash == std::string::npos ? path : path.substr(slash + 1)) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = Reason("cannot write a scratch file in", folder);
        return false;
    }
    // mkostemp creates the file readable by its owner only; this widens it to 0644 before it
    // replaces the target.
    if (::fchmod(fd, 0644) != 0) {
        error = Reason("cannot write", temporary);
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    if (!WriteAll(fd, data) || ::fsync(fd) != 0) {
        error = Reason("cannot write", temporary);
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    // On failure the scratch file is removed and the old target stays as it was.
    if (::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = Reason("cannot replace", path);
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself reaches the disk with the directory.
    const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A directory that cannot be opened or synced does not fail the save.
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
    return true;
}

}  // namespace sim::cli
