#include "log/LogFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/clock/Clock.h"
#include "platform/vcl/core/IniFile.h"

namespace processlog {
namespace {

constexpr unsigned kLockStepMs = 10;

[[noreturn]] void Fail(const std::string& path, const std::string& why) {
    throw LogFileError(path + ": " + why);
}

std::string OneLine(std::string_view text) {
    std::string line(text);
    std::replace(line.begin(), line.end(), '\r', ' ');
    std::replace(line.begin(), line.end(), '\n', ' ');
    return line;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Takes the log's own lock within kRotateLockMs; false when another program holds it.
bool TryLock(int fd) {
    for (unsigned waited = 0;; waited += kLockStepMs) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= kRotateLockMs) {
            return false;
        }
        plat::Sleep(kLockStepMs);
    }
}

bool WriteAllAt(int fd, std::string_view bytes, off_t at) {
    while (!bytes.empty()) {
        const ssize_t n = at < 0 ? ::write(fd, bytes.data(), bytes.size())
                                 : ::pwrite(fd, bytes.data(), bytes.size(), at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = ENOSPC;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
        if (at >= 0) {
            at += n;
        }
    }
    return true;
}

}  // namespace

std::string StatusField(std::string_view text) {
    std::string value = OneLine(text.substr(0, std::min(text.size(), kStatusRoom + 1)));
    if (value.size() > kStatusRoom) {
        // Cut at a character's first byte, never inside a UTF-8 sequence.
        size_t cut = kStatusRoom;
        while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        value.resize(cut);
    }
    return value + "\n" + std::string(kStatusRoom - value.size(), ' ') + "\n";
}

LogFile::LogFile(std::string path) : path_(std::move(path)) {
    OpenFile();
    RotateIfLarge();
}

LogFile::~LogFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void LogFile::OpenFile() {
    // O_NONBLOCK: a FIFO planted at the name opens at once and is refused below.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                 0666);
    if (fd_ < 0) {
        Fail(path_, errno == ELOOP ? "it is a symbolic link, which is not written through"
                                   : std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        Fail(path_, "it is not a regular file");
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
}

void LogFile::RotateIfLarge() {
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || info.st_size <= kRotateBytes || !TryLock(fd_)) {
        return;  // small enough, or another program holds the lock: moved aside later
    }
    // Another job may have moved it aside already while we waited: then the name holds
    // a fresh log, which is opened instead.
    struct stat named {};
    if (::lstat(path_.c_str(), &named) == 0 && SameFile(named, info)) {
        ::rename(path_.c_str(), (path_ + ".old").c_str());
    }
    ::close(fd_);  // releases the lock
    fd_ = -1;
    OpenFile();
}

std::vector<std::string> LogFile::RecentSections() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || info.st_size == 0) {
        return {};
    }
    const off_t from = std::max<off_t>(0, info.st_size - static_cast<off_t>(kTailBytes));
    std::string tail(static_cast<size_t>(info.st_size - from), '\0');
    const ssize_t got = ::pread(fd_, tail.data(), tail.size(), from);
    tail.resize(static_cast<size_t>(std::max<ssize_t>(got, 0)));
    if (from > 0) {
        // The first line may be cut; it is no line of its own.
        const size_t end = tail.find('\n');
        tail.erase(0, end == std::string::npos ? tail.size() : end + 1);
    }
    return vcl::IniDocument::Parse(tail).Sections();
}

void LogFile::AppendSection(std::string_view section, const Keys& keys, std::string_view statusKey,
                            const std::vector<std::string>& fieldKeys) {
    std::string text;
    struct stat info {};
    if (::fstat(fd_, &info) == 0 && info.st_size > 0) {
        char last = '\n';
        const bool ended = ::pread(fd_, &last, 1, info.st_size - 1) == 1 && last == '\n';
        text = ended ? "\n" : "\n\n";  // a blank line before the section, as INI files have
    }
    text += "[" + OneLine(section) + "]\n";
    for (const auto& [key, value] : keys) {
        text += OneLine(key) + "=" + OneLine(value) + "\n";
    }
    const std::string field = StatusField("");
    std::vector<size_t> fieldsIn;  // where each field's value starts within `text`
    for (const std::string& key : fieldKeys) {
        text += OneLine(key) + "=";
        fieldsIn.push_back(text.size());
        text += field;
    }
    text += OneLine(statusKey) + "=";
    text += field;
    // One write at the end: sections of other processes never mix with ours.
    const int flags = ::fcntl(fd_, F_GETFL);
    const bool written = ::fcntl(fd_, F_SETFL, flags | O_APPEND) == 0 && WriteAllAt(fd_, text, -1);
    const int error = errno;
    const off_t end = ::lseek(fd_, 0, SEEK_CUR);
    ::fcntl(fd_, F_SETFL, flags & ~O_APPEND);  // in-place writes of the status need it off
    if (!written || end < 0) {
        Fail(path_, std::strerror(written ? errno : error));
    }
    statusAt_ = end - static_cast<off_t>(field.size());
    const off_t start = end - static_cast<off_t>(text.size());
    fieldsAt_.clear();
    for (const size_t at : fieldsIn) {
        fieldsAt_.push_back(start + static_cast<off_t>(at));
    }
}

void LogFile::WriteField(size_t index, std::string_view text) {
    if (index >= fieldsAt_.size()) {
        Fail(path_, "no such field in the section");
    }
    if (!WriteAllAt(fd_, StatusField(text), fieldsAt_[index])) {
        Fail(path_, std::strerror(errno));
    }
}

void LogFile::WriteStatus(std::string_view text) {
    if (statusAt_ < 0) {
        Fail(path_, "no section was started");
    }
    if (!WriteAllAt(fd_, StatusField(text), statusAt_)) {
        Fail(path_, std::strerror(errno));
    }
}

}  // namespace processlog
