#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "domain/firmware/FirmwareImage.h"

namespace firmware {

// The largest file taken as an image: above the largest flash window of any model.
constexpr uint64_t kMaxImageFileSize = uint64_t{64} << 20;

// The whole file, read once through one descriptor. Throws std::runtime_error when it cannot
// be read or is larger than kMaxImageFileSize.
std::vector<uint8_t> ReadImageFile(const std::string& path);

// The words for a file of `size` bytes, over kMaxImageFileSize.
std::string TooLargeText(const std::string& path, uint64_t size);

// An image read from a file, opened for reading only for the life of the object.
class FileImageSource final : public ImageSource {
  public:
    // Throws std::runtime_error when the file cannot be opened or is no regular file (a FIFO
    // is refused without waiting for a writer).
    explicit FileImageSource(const std::string& path);
    ~FileImageSource() override;
    FileImageSource(const FileImageSource&) = delete;
    FileImageSource& operator=(const FileImageSource&) = delete;

    size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t length) override;
    // The file's size now.
    uint64_t Size() const;

  private:
    int fd_;
};

// An image held in memory (tests, fuzzing).
class MemoryImageSource final : public ImageSource {
  public:
    MemoryImageSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t length) override;

  private:
    const uint8_t* data_;
    size_t size_;
};

}  // namespace firmware
