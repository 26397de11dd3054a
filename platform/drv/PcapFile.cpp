/*
 * Writes a classic pcap capture file. Open refuses links, non-regular files and files with several
 * names, empties the file, and writes the 24-byte file header. Each Append builds a 16-byte record
 * header and its payload in one buffer and passes it to WriteWhole. WriteWhole loops over partial
 * writes. On failure it cuts the file back to size_, so the file always ends on a record boundary.
 */
#include "platform/drv/PcapFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace drv {
namespace {

// The classic pcap format with microsecond stamps, in this machine's byte order (the
// magic number tells readers which that is).
constexpr uint32_t kMagicMicroseconds = 0xA1B2C3D4;

#pragma pack(push, 1)
struct FileHeader {
    uint32_t magic;
    uint16_t versionMajor;
    uint16_t versionMinor;
    int32_t timeZone;
    uint32_t accuracy;
    uint32_t snapLength;
    uint32_t linkType;
};
struct RecordHeader {
    uint32_t seconds;
    uint32_t microseconds;
    uint32_t capturedLength;
    uint32_t originalLength;
};
#pragma pack(pop)
// AppendBytes copies raw struct bytes, so packing must leave no padding between fields.
static_assert(sizeof(FileHeader) == 24 && sizeof(RecordHeader) == 16);

// Copies the value's bytes as they lie in memory, so fields land in host byte order.
template <typename T>
void AppendBytes(std::vector<uint8_t>& out, const T& value) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

}  // namespace

PcapFile::~PcapFile() {
    Close();
}

std::string PcapFile::Open(const std::string& path, uint32_t linkType, uint32_t snapLength) {
    // Dropping any earlier file first keeps a reopen from leaking its descriptor.
    Close();
    if (std::string refused = OpenPlainFile(path); !refused.empty()) {
        return refused;
    }
    path_ = path;
    // Starting at 0 means a failed header write cuts the file back to empty.
    size_ = 0;
    std::vector<uint8_t> header;
    AppendBytes(header, FileHeader{kMagicMicroseconds, 2, 4, 0, 0, snapLength, linkType});
    if (std::string error = WriteWhole(header); !error.empty()) {
        Close();
        return error;
    }
    return "";
}

std::string PcapFile::OpenPlainFile(const std::string& path) {
    // Never through a link, and a FIFO or a device opens at once to be refused: a name
    // planted in a shared folder chooses neither what is overwritten nor how long we wait.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                 0644);
    if (fd_ < 0) {
        return "cannot create " + path + ": " +
               (errno == ELOOP ? std::string("it is a symbolic link, which is not written through")
                               : std::strerror(errno));
    }
    struct stat info {};
    std::string refused;
    // The checks use the opened descriptor rather than the path, so they apply to the very file
    // that was opened.
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        refused = "it is not a regular file";
    } else if (info.st_nlink > 1) {
        refused = "it has other names (hard links) that would change with it";
    } else if (::ftruncate(fd_, 0) != 0) {
        refused = std::strerror(errno);
    }
    if (!refused.empty()) {
        Close();
        return "cannot create " + path + ": " + refused;
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    return "";
}

std::string PcapFile::Append(int64_t seconds, uint32_t microseconds,
                             std::span<const uint8_t> bytes) {
    if (fd_ < 0) {
        return "the capture file is not open";
    }
    const auto length = static_cast<uint32_t>(bytes.size());
    std::vector<uint8_t> record;
    record.reserve(sizeof(RecordHeader) + bytes.size());
    // The whole payload is stored, so the captured and original lengths are equal; seconds keeps
    // only its low 32 bits.
    AppendBytes(record, RecordHeader{static_cast<uint32_t>(seconds), microseconds, length, length});
    record.insert(record.end(), bytes.begin(), bytes.end());
    return WriteWhole(record);
}

std::string PcapFile::WriteWhole(std::span<const uint8_t> bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t now = ::write(fd_, bytes.data() + written, bytes.size() - written);
        if (now < 0 && errno == EINTR) {
            continue;
        }
        // A write that returns 0 counts as failure so that the loop cannot spin forever.
        if (now <= 0) {
            const std::string reason = now < 0 ? std::strerror(errno) : "nothing written";
            // Never leave part of a record behind: readers would take it for a broken file.
            [[maybe_unused]] const int ignored = ::ftruncate(fd_, size_);
            ::lseek(fd_, size_, SEEK_SET);
            return "cannot write " + path_ + ": " + reason;
        }
        written += static_cast<size_t>(now);
    }
    // size_ grows only once every byte is out, so it counts whole records only.
    size_ += static_cast<int64_t>(bytes.size());
    return "";
}

void PcapFile::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace drv
