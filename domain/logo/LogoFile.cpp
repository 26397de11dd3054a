/*
 * Writes an encoded logo in three steps. It creates a unique scratch file beside the destination,
 * fills and syncs it, then renames it over the target and syncs the folder. Each errno is sorted
 * into one of two errors: LogoCreateError means the folder would not take the file, and
 * LogoWriteError covers everything else. PlaceLogoFile depends on that split, because only a
 * create error sends the logo on to the per-user cache folder from LogoCacheFolder.
 */
#include "domain/logo/LogoFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "domain/logo/Mysplash.h"
#include "platform/vcl/core/PrivateFolder.h"

namespace logo {
namespace {

namespace fs = std::filesystem;

// The errors that say "not in this folder" rather than "the disk failed"; a folder (or
// anything that no file can replace) at the logo file's name is one of them.
bool FolderRefuses(int error) {
    // ENOENT and ENOTDIR mean a missing or non-folder part of the path. EISDIR, ENOTEMPTY, EEXIST
    // and EBUSY mean something already at the target name blocked the rename.
    return error == EACCES || error == EPERM || error == EROFS || error == ENOENT ||
           error == ENOTDIR || error == ELOOP || error == EISDIR || error == ENOTEMPTY ||
           error == EEXIST || error == EBUSY;
}

// The errno comes in as an argument because building the message strings could change the global
// errno.
[[noreturn]] void Fail(int error, const std::string& what) {
    const std::string text = what + ": " + std::strerror(error);
    if (FolderRefuses(error)) {
        throw LogoCreateError(text);
    }
    throw LogoWriteError(text);
}

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        // An interrupted write is retried, and a short write loops on with the bytes that remain.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write of zero bytes would loop forever, so it is reported as EIO and the message
            // has a reason.
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return true;
}

// The mode a file created by an ordinary open would get.
mode_t OrdinaryMode() {
    // The umask can only be read by setting it, so it is restored at once. For example, umask 022
    // gives 0644, which fchmod then applies to the 0600 file that mkostemp made.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

void SyncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);  // the rename reaches the disk; a folder that cannot sync is no failure
        ::close(fd);
    }
}

}  // namespace

void ReplaceFileSafely(const std::string& path, std::span<const uint8_t> bytes) {
    const fs::path target(path);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // mkostemp creates with O_EXCL: it never opens an existing file or follows a symlink.
    std::string scratch = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    // mkostemp rewrites the XXXXXX in place, so it needs a writable NUL-terminated copy; the
    // chosen name is read back afterwards.
    std::vector<char> name(scratch.begin(), scratch.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        Fail(errno, "cannot create a file in " + folder.string());
    }
    scratch = name.data();
    const bool written =
        ::fchmod(fd, OrdinaryMode()) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // errno is saved before close can overwrite it; a close error only takes its place when the
    // writing itself succeeded.
    int error = errno;
    const bool closed = ::close(fd) == 0;
    if (written && !closed) {
        error = errno;
    }
    if (!written || !closed) {
        ::unlink(scratch.c_str());
        throw LogoWriteError("the logo file " + path +
                             " could not be written completely: " + std::strerror(error));
    }
    // rename swaps the file in one step, so readers see either the old logo or the whole new one.
    if (::rename(scratch.c_str(), path.c_str()) != 0) {
        error = errno;
        ::unlink(scratch.c_str());
        Fail(error, "cannot put the logo file in place as " + path);
    }
    SyncFolder(folder);
}

std::string LogoCacheFolder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    try {
        // A relative XDG_CACHE_HOME is ignored and HOME is used instead.
        if (cache != nullptr && fs::path(cache).is_absolute()) {
            return vcl::PrivateFolder(cache, {"ostrel"});
        }
        if (home != nullptr && *home != '\0') {
            return vcl::PrivateFolder(home, {".cache", "ostrel"});
        }
    } catch (const vcl::EPrivateFolder& refused) {
        throw LogoCreateError(refused.what());
    }
    throw LogoCreateError("no cache folder: neither XDG_CACHE_HOME nor HOME is set");
}

PlacedLogoFile PlaceLogoFile(const std::string& name, std::span<const uint8_t> bytes) {
    try {
        // Only a create error falls through to the cache folder; a LogoWriteError such as a full
        // disk reaches the caller.
        ReplaceFileSafely(name, bytes);
        return {name, false};
    } catch (const LogoCreateError&) {
    }
    const std::string path = (fs::path(LogoCacheFolder()) / name).string();
    ReplaceFileSafely(path, bytes);
    return {path, true};
}

}  // namespace logo
