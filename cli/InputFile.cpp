/*
 * Opens the FILE a command reads and checks it before any projector is waited for. A path is
 * checked for its kind by name and for being openable; the test descriptor is closed at once and
 * the file is later read by that same path. "-" is copied chunk by chunk into a temporary file in
 * TMPDIR (or /tmp) that is unlinked right after it is made; its kind comes from its first bytes,
 * and its size limit is checked as it grows. The copy is then read through its /proc/self/fd path.
 * InputFile owns that descriptor: a move hands it over and leaves -1 behind, and the destructor
 * closes it.
 */
#include "cli/InputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "cli/ExitCode.h"
#include "cli/FileOutput.h"
#include "domain/firmware/FileImageSource.h"
#include "platform/vcl/core/BmpFile.h"

namespace cli {
namespace {

// Each read from the stream asks for up to 64 KiB at a time.
constexpr size_t kChunkSize = 64 * 1024;
constexpr const char* kStandardInput = "standard input";

// Every refusal of the stream names it "standard input" and ends the program with the FileInvalid
// exit code.
[[noreturn]] void Refuse(const std::string& why) {
    throw Failure(ExitCode::FileInvalid, std::string(kStandardInput) + ": " + why);
}

// An unset or empty TMPDIR falls back to /tmp.
std::string TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

std::string TooLargeText(FileKind kind, uint64_t most) {
    return "more than " + std::to_string(most) + " bytes, the most " +
           (kind == FileKind::FirmwareImage ? "a firmware image" : "a picture") + " may have";
}

}  // namespace

// Only a copy of standard input holds a descriptor; a file given by path has none, so there is
// nothing to close.
InputFile::~InputFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// The exchange leaves the moved-from object at -1, so only one of the two ever closes the
// descriptor.
InputFile::InputFile(InputFile&& other) noexcept
    : given_(std::move(other.given_)),
      path_(std::move(other.path_)),
      kind_(other.kind_),
      fd_(std::exchange(other.fd_, -1)) {}

// Any copy this object already holds is closed before it takes the other's; a self-move is skipped
// so the descriptor is not closed while still in use.
InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        given_ = std::move(other.given_);
        path_ = std::move(other.path_);
        kind_ = other.kind_;
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

std::string InputFile::Shown() const {
    return fd_ >= 0 ? kStandardInput : given_;
}

// Every kind other than FirmwareImage gets the picture limit, Unknown included.
uint64_t MostBytesOf(FileKind kind) {
    return kind == FileKind::FirmwareImage ? firmware::kMaxImageFileSize : vcl::kMaxPictureFileSize;
}

std::string UnknownKindText(const std::string& shown) {
    return shown + ": not a firmware image or picture (.IMG, .BMP, .JPG, .RLE, .SPLB, .SPLC)";
}

InputFile InputFromStream(int in, const std::string& folder) {
    std::string name = folder + "/ostrel-cli-stdin-XXXXXX";
    // mkostemp fills in the XXXXXX with a unique name and creates the file; O_CLOEXEC keeps the
    // descriptor from passing into programs this process later execs.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        Refuse("cannot be kept in " + folder + ": " + std::strerror(errno));
    }
    // Nameless from here on: only this process reaches it, and it goes with the process.
    ::unlink(name.c_str());
    InputFile file;
    file.given_ = "-";
    file.fd_ = fd;
    // The /proc path lets the copy be opened by name like any file, even though it no longer has
    // one in the folder.
    file.path_ = "/proc/self/fd/" + std::to_string(fd);
    // The kind, and with it the limit, is known once the first bytes are in.
    std::vector<uint8_t> head;
    uint64_t total = 0;
    std::vector<uint8_t> buffer(kChunkSize);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        // A read cut short by a signal is simply tried again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            Refuse(std::string("cannot be read: ") + std::strerror(errno));
        }
        if (got == 0) {
            break;
        }
        const std::span<const uint8_t> chunk(buffer.data(), static_cast<size_t>(got));
        // The head collects the first kContentHeadSize bytes across as many chunks as it takes,
        // and nothing after that.
        const size_t wanted = std::min(kContentHeadSize - head.size(), chunk.size());
        head.insert(head.end(), chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(wanted));
        total += chunk.size();
        // The limit is checked only once the head is complete, against the kind the head shows,
        // and before the chunk is written; Refuse throws, and the file's destructor then closes
        // the copy.
        if (head.size() == kContentHeadSize && total > MostBytesOf(KindOfContent(head))) {
            const FileKind kind = KindOfContent(head);
            Refuse(TooLargeText(kind, MostBytesOf(kind)));
        }
        if (!WriteAll(fd, chunk)) {
            Refuse("cannot be kept in " + folder + ": " + std::strerror(errno));
        }
    }
    if (total == 0) {
        Refuse("empty: no file came through it");
    }
    // For a stream shorter than kContentHeadSize, the kind is judged on the shorter head.
    file.kind_ = KindOfContent(head);
    return file;
}

InputFile OpenInput(const std::string& given) {
    if (given == "-") {
        // A terminal on standard input is refused with the usage code rather than waited on for
        // typing.
        if (::isatty(STDIN_FILENO) != 0) {
            throw Failure(ExitCode::Usage,
                          "standard input is a terminal: send the file through a pipe or '<', "
                          "or give its name in place of -");
        }
        return InputFromStream(STDIN_FILENO, TemporaryFolder());
    }
    InputFile file;
    file.given_ = given;
    file.path_ = given;
    // The kind comes from the name alone, before the file is opened.
    file.kind_ = KindOfFile(given);
    if (file.kind_ == FileKind::Unknown) {
        throw Failure(ExitCode::FileInvalid, UnknownKindText(given));
    }
    // A FIFO opens at once, to be refused by the reader, without waiting for a writer.
    const int fd = ::open(given.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        throw Failure(ExitCode::FileInvalid,
                      given + ": cannot be read: " + std::string(std::strerror(errno)));
    }
    ::close(fd);
    return file;
}

}  // namespace cli
