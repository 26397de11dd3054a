/*
 * Gives image readers random access to a regular file or a memory buffer. FileImageSource holds
 * one read-only descriptor for its life and reads with pread, so reads share no file position.
 * ReadImageFile checks the size against kMaxImageFileSize before loading the whole file into a
 * vector.
 */
#include "domain/firmware/FileImageSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace firmware {

FileImageSource::FileImageSource(const std::string& path)
    // A FIFO or a device opens at once, without waiting for a writer, to be refused.
    : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {
    // errno is read before anything else can change it.
    if (fd_ < 0) {
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    }
    struct stat status {};
    // The descriptor is closed here because a throwing constructor never runs the destructor.
    if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd_);
        throw std::runtime_error(path + " is not a regular file");
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
}

FileImageSource::~FileImageSource() {
    ::close(fd_);
}

size_t FileImageSource::ReadAt(uint64_t offset, uint8_t* buffer, size_t length) {
    size_t done = 0;
    while (done < length) {
        // pread may return fewer bytes than asked, so the loop continues from where the last read
        // stopped.
        const ssize_t n =
            ::pread(fd_, buffer + done, length - done, static_cast<off_t>(offset + done));
        // End of file stops the loop, so the caller gets the shorter count.
        if (n == 0) {
            break;
        }
        if (n < 0) {
            // A read cut short by a signal is simply retried.
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error(std::string("read failed: ") + std::strerror(errno));
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

std::string TooLargeText(const std::string& path, uint64_t size) {
    // The limit prints in bytes, 67108864 for 64 MiB.
    return path + " is too large for a firmware image (" + std::to_string(size) +
           " bytes; at most " + std::to_string(kMaxImageFileSize) + ")";
}

std::vector<uint8_t> ReadImageFile(const std::string& path) {
    FileImageSource file(path);
    const uint64_t size = file.Size();
    // The size is checked before the vector is allocated, so an oversized file never costs its
    // memory.
    if (size > kMaxImageFileSize) {
        throw std::runtime_error(TooLargeText(path, size));
    }
    std::vector<uint8_t> bytes(size);
    // If the file shrank after Size(), the read comes back short and fails here. Growth after
    // Size() is not read.
    if (file.ReadAt(0, bytes.data(), bytes.size()) != bytes.size()) {
        throw std::runtime_error(path + " became shorter while it was read");
    }
    return bytes;
}

uint64_t FileImageSource::Size() const {
    struct stat status {};
    // A negative st_size is refused, so the cast below never wraps.
    if (::fstat(fd_, &status) != 0 || status.st_size < 0) {
        throw std::runtime_error(std::string("cannot take the size: ") + std::strerror(errno));
    }
    return static_cast<uint64_t>(status.st_size);
}

size_t MemoryImageSource::ReadAt(uint64_t offset, uint8_t* buffer, size_t length) {
    if (offset >= size_) {
        return 0;
    }
    // With size_ 10, offset 8 and length 4, two bytes are copied and 2 is returned.
    const size_t n = std::min<uint64_t>(length, size_ - offset);
    std::memcpy(buffer, data_ + offset, n);
    return n;
}

}  // namespace firmware
