/*
 * Builds a chain of private folders. The base is created and opened by path, so links on the way
 * to it are followed, and it must belong to the effective user or to root. Each name below is
 * created with mkdirat relative to the descriptor of the folder just checked, and opened with
 * O_NOFOLLOW. Each step therefore works from an already-checked descriptor and never resolves the
 * whole path again. Fd holds one descriptor at a time and closes it. Every refusal is thrown as
 * EPrivateFolder with text built by Refuse.
 */
#include "platform/vcl/core/PrivateFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vcl {
namespace {

[[noreturn]] void Refuse(const std::string& folder, const std::string& why) {
    // For example: "The folder /x cannot be opened: No such file or directory."
    throw EPrivateFolder("The folder " + folder + " " + why + ".");
}

// Creates the missing folders of `path` (0700), parents first; existing ones stay as they are.
void MakeMissing(const std::string& path) {
    // The search starts at index 1 to skip the leading '/'; "/a/b/c" makes "/a", "/a/b" and then
    // "/a/b/c". mkdir results are ignored, and the open that follows reports any folder that could
    // not be made.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        ::mkdir(path.substr(0, slash).c_str(), 0700);
    }
    ::mkdir(path.c_str(), 0700);
}

// Checks the folder open as `fd`: it must belong to the user (or to root, for the base).
void CheckOwner(int fd, const std::string& folder, bool rootMayOwn) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        Refuse(folder, std::string("cannot be examined: ") + std::strerror(errno));
    }
    // Compared with the effective uid; root ownership is accepted only when rootMayOwn is set,
    // which happens only for the base.
    if (info.st_uid != ::geteuid() && !(rootMayOwn && info.st_uid == 0)) {
        Refuse(folder, "belongs to another user and is not used");
    }
}

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    // Closes the current descriptor before taking the new one, so walking down the chain keeps
    // only one folder open.
    void Reset(int fd) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }
    int Get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

std::string PrivateFolder(const std::string& base, const std::vector<std::string>& below) {
    // A relative or empty base is refused before anything is created.
    if (base.empty() || base[0] != '/') {
        Refuse("\"" + base + "\"", "is no absolute path");
    }
    MakeMissing(base);
    Fd folder(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0) {
        Refuse(base, std::string("cannot be opened: ") + std::strerror(errno));
    }
    CheckOwner(folder.Get(), base, true);
    std::string path = base;
    for (const std::string& name : below) {
        path += "/" + name;
        // EEXIST is accepted, so an existing folder is reused with its mode unchanged; only its
        // owner is checked below.
        if (::mkdirat(folder.Get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
            Refuse(path, std::string("cannot be created: ") + std::strerror(errno));
        }
        const int next =
            ::openat(folder.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // ELOOP comes from O_NOFOLLOW meeting a link; ENOTDIR means the entry is not a folder.
            Refuse(path, errno == ELOOP || errno == ENOTDIR
                             ? "is a symbolic link or no folder and is not used"
                             : std::string("cannot be opened: ") + std::strerror(errno));
        }
        folder.Reset(next);
        CheckOwner(folder.Get(), path, false);
    }
    // The names joined with '/': base "/home/u/.cache" with {"ostrel", "logs"} gives
    // "/home/u/.cache/ostrel/logs".
    return path;
}

}  // namespace vcl
