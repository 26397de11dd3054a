#include "platform/vcl/core/IniFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "platform/clock/Clock.h"
#include "platform/vcl/core/Paths.h"

namespace vcl {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The most of a file the readers take in; INI files of this system are a few KiB.
constexpr off_t kMaxReadBytes = off_t{1} << 20;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string Trim(std::string_view text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsBlank(text[first])) {
        ++first;
    }
    while (last > first && IsBlank(text[last - 1])) {
        --last;
    }
    return std::string(text.substr(first, last - first));
}

bool SameName(std::string_view a, std::string_view b) {
    const std::string left = Trim(a);
    const std::string right = Trim(b);
    return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

std::string OneLine(std::string_view text) {
    std::string line(text);
    std::replace(line.begin(), line.end(), '\r', ' ');
    std::replace(line.begin(), line.end(), '\n', ' ');
    return line;
}

// An open descriptor that closes itself.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    // Closes now, for callers that must see the error of the close.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

  private:
    int fd_;
};

std::string FolderOf(const std::string& fileName) {
    const std::string folder = ExtractFileDir(fileName);
    return folder.empty() ? "." : folder;
}

// How long a writer tries for the folder's lock before it gives up (clock ms): a lock
// held by another program never holds up ours for longer.
constexpr unsigned kFolderLockMs = 10000;
constexpr unsigned kFolderLockStepMs = 10;

// An exclusive lock on a folder for as long as it lives. Every writer of a file in that
// folder takes it before it reads the file and keeps it until the new file is in place.
class FolderLock {
  public:
    explicit FolderLock(const std::string& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        for (unsigned waited = 0; fd_.Get() >= 0 && !held_; waited += kFolderLockStepMs) {
            held_ = ::flock(fd_.Get(), LOCK_EX | LOCK_NB) == 0;
            if (held_ || (errno != EWOULDBLOCK && errno != EINTR)) {
                break;
            }
            if (waited >= kFolderLockMs) {
                errno = EWOULDBLOCK;
                break;
            }
            plat::Sleep(kFolderLockStepMs);
        }
    }
    bool Held() const { return held_; }

  private:
    Descriptor fd_;
    bool held_ = false;
};

[[noreturn]] void Fail(const std::string& fileName, const std::string& why) {
    throw EIniFileException("Unable to write to " + fileName + ": " + why);
}

// What is at `fileName` now. Nothing when there is no file yet; raises for anything
// that must not be written: a symbolic link (writing through it would copy its
// target into a new file of ours, and a link planted in a shared folder would choose
// what we overwrite), something that is no regular file, a file the user may not write.
struct Existing {
    struct stat info;
    std::string bytes;
};

std::optional<Existing> ReadExisting(const std::string& fileName) {
    const Descriptor fd(
        ::open(fileName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.Get() < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        Fail(fileName, errno == ELOOP ? "it is a symbolic link, which is not written through"
                                      : std::strerror(errno));
    }
    Existing existing{};
    if (::fstat(fd.Get(), &existing.info) != 0 || !S_ISREG(existing.info.st_mode)) {
        Fail(fileName, "it is not a regular file");
    }
    if (::access(fileName.c_str(), W_OK) != 0) {
        Fail(fileName, std::strerror(errno));
    }
    char chunk[64 * 1024];
    ssize_t got;
    while ((got = ::read(fd.Get(), chunk, sizeof chunk)) != 0) {
        if (got < 0 && errno != EINTR) {
            Fail(fileName, std::strerror(errno));
        }
        existing.bytes.append(chunk, static_cast<size_t>(std::max<ssize_t>(got, 0)));
    }
    return existing;
}

// Creates a scratch file of a fresh name beside `fileName`: never an existing file,
// never through a link. `name` receives its path.
int CreateScratch(const std::string& fileName, mode_t mode, std::string& name) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = fileName + ".new-";
        for (int i = 0; i < 8; ++i) {
            name += kLetters[pick(random)];
        }
        const int fd =
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// The new file takes the old one's owner and mode; a new log gets the usual mode of a
// new file (0666 less the umask, which open applies).
bool KeepOwnerAndMode(int fd, const std::optional<Existing>& existing) {
    if (!existing) {
        return true;
    }
    struct stat made {};
    if (::fstat(fd, &made) != 0) {
        return false;
    }
    if (made.st_uid != existing->info.st_uid || made.st_gid != existing->info.st_gid) {
        // Only root can give the file back to its owner; anyone else keeps it, with the
        // old mode, as an in-place write by another user could not have done either.
        [[maybe_unused]] const int ignored =
            ::fchown(fd, existing->info.st_uid, existing->info.st_gid);
    }
    return ::fchmod(fd, existing->info.st_mode & 07777) == 0;
}

// Puts `bytes` in the place of `fileName` in one rename, synced before and after, so
// that a crash, a full disk or a power cut leaves either the old file or the new one.
void ReplaceFile(const std::string& fileName, std::string_view bytes,
                 const std::optional<Existing>& existing) {
    std::string scratch;
    Descriptor fd(CreateScratch(fileName, existing ? S_IRUSR | S_IWUSR : 0666, scratch));
    if (fd.Get() < 0) {
        Fail(fileName, std::strerror(errno));
    }
    const bool written = KeepOwnerAndMode(fd.Get(), existing) && WriteAll(fd.Get(), bytes) &&
                         ::fsync(fd.Get()) == 0 && fd.Close() &&
                         std::rename(scratch.c_str(), fileName.c_str()) == 0;
    if (!written) {
        const int error = errno;
        ::unlink(scratch.c_str());
        Fail(fileName, std::strerror(error));
    }
    // The rename itself lasts once the folder is synced.
    const Descriptor folder(::open(FolderOf(fileName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() >= 0) {
        ::fsync(folder.Get());
    }
}

}  // namespace

IniDocument::Line IniDocument::ParseLine(std::string text) {
    Line line;
    line.text = std::move(text);
    const std::string trimmed = Trim(line.text);
    if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#') {
        return line;
    }
    if (trimmed[0] == '[') {
        const size_t close = trimmed.find(']');
        if (close != std::string::npos) {
            line.kind = Line::Kind::Section;
            line.name = Trim(std::string_view(trimmed).substr(1, close - 1));
        }
        return line;
    }
    const size_t equals = trimmed.find('=');
    if (equals != std::string::npos) {
        line.kind = Line::Kind::Entry;
        line.name = Trim(std::string_view(trimmed).substr(0, equals));
        line.value = Trim(std::string_view(trimmed).substr(equals + 1));
    }
    return line;
}

IniDocument IniDocument::Parse(std::string_view bytes) {
    IniDocument document;
    // A UTF-8 byte order mark is not part of the first line; it is written back as it was.
    if (bytes.substr(0, 3) == kByteOrderMark) {
        bytes.remove_prefix(3);
        document.byteOrderMark_ = true;
    }
    const size_t firstBreak = bytes.find('\n');
    if (firstBreak != std::string_view::npos && firstBreak > 0 && bytes[firstBreak - 1] == '\r') {
        document.lineEnd_ = "\r\n";
    }
    while (!bytes.empty()) {
        const size_t end = bytes.find('\n');
        std::string_view text = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (!text.empty() && text.back() == '\r') {
            text.remove_suffix(1);
        }
        document.lines_.push_back(ParseLine(std::string(text)));
    }
    return document;
}

std::pair<size_t, size_t> IniDocument::SectionBody(std::string_view section) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind == Line::Kind::Section && SameName(lines_[i].name, section)) {
            size_t end = i + 1;
            while (end < lines_.size() && lines_[end].kind != Line::Kind::Section) {
                ++end;
            }
            return {i + 1, end};
        }
    }
    return {std::string::npos, std::string::npos};
}

std::optional<std::string> IniDocument::Value(std::string_view section,
                                              std::string_view key) const {
    const auto [first, last] = SectionBody(section);
    for (size_t i = first; first != std::string::npos && i < last; ++i) {
        if (lines_[i].kind == Line::Kind::Entry && SameName(lines_[i].name, key)) {
            return lines_[i].value;
        }
    }
    return std::nullopt;
}

std::vector<std::string> IniDocument::Keys(std::string_view section) const {
    std::vector<std::string> keys;
    const auto [first, last] = SectionBody(section);
    for (size_t i = first; first != std::string::npos && i < last; ++i) {
        if (lines_[i].kind == Line::Kind::Entry) {
            keys.push_back(lines_[i].name);
        }
    }
    return keys;
}

std::vector<std::string> IniDocument::Sections() const {
    std::vector<std::string> names;
    for (const Line& line : lines_) {
        if (line.kind != Line::Kind::Section) {
            continue;
        }
        const bool seen = std::any_of(names.begin(), names.end(),
                                      [&](const std::string& n) { return SameName(n, line.name); });
        if (!seen) {
            names.push_back(line.name);
        }
    }
    return names;
}

bool IniDocument::HasSection(std::string_view section) const {
    return SectionBody(section).first != std::string::npos;
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    const std::string text = OneLine(key) + "=" + OneLine(value);
    auto [first, last] = SectionBody(section);
    if (first == std::string::npos) {
        if (!lines_.empty() && !Trim(lines_.back().text).empty()) {
            lines_.push_back(ParseLine(""));
        }
        lines_.push_back(ParseLine("[" + OneLine(section) + "]"));
        lines_.push_back(ParseLine(text));
        return;
    }
    for (size_t i = first; i < last; ++i) {
        if (lines_[i].kind == Line::Kind::Entry && SameName(lines_[i].name, key)) {
            lines_[i] = ParseLine(text);
            return;
        }
    }
    // New keys go after the section's last entry, before the blank lines that separate it
    // from the next section.
    size_t at = last;
    while (at > first && Trim(lines_[at - 1].text).empty()) {
        --at;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), ParseLine(text));
}

std::string IniDocument::Serialize() const {
    std::string bytes = byteOrderMark_ ? std::string(kByteOrderMark) : std::string();
    for (const Line& line : lines_) {
        bytes += line.text;
        bytes += lineEnd_;
    }
    return bytes;
}

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

IniDocument TIniFile::Load() const {
    // A FIFO or a device at the name opens without waiting and reads as no file; a file
    // is read up to kMaxReadBytes, whatever it grew to.
    const Descriptor fd(::open(fileName_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    if (fd.Get() < 0 || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return IniDocument{};
    }
    std::string bytes(static_cast<size_t>(std::min<off_t>(info.st_size, kMaxReadBytes)), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n =
            ::pread(fd.Get(), bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return IniDocument::Parse(bytes);
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
    return Load().Value(section, key).value_or(std::string(defaultValue));
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
    return Load().Keys(section);
}

std::vector<std::string> TIniFile::ReadSections() const {
    return Load().Sections();
}

bool TIniFile::SectionExists(std::string_view section) const {
    return Load().HasSection(section);
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    // Writers in other programs read, change and replace the same file: one at a time.
    const FolderLock lock(FolderOf(fileName_));
    if (!lock.Held()) {
        Fail(fileName_, errno == EWOULDBLOCK ? "another program keeps its folder locked"
                                             : std::strerror(errno));
    }
    const std::optional<Existing> existing = ReadExisting(fileName_);
    IniDocument document = IniDocument::Parse(existing ? existing->bytes : std::string());
    document.Set(section, key, value);
    ReplaceFile(fileName_, document.Serialize(), existing);
}

}  // namespace vcl
