#pragma once
// A pcap file written record by record as a program runs. Each record goes to the file
// in one write, so a program killed at any moment leaves a file that reads up to its
// last whole record; a record the disk took only part of is cut off again.
#include <cstdint>
#include <span>
#include <string>

namespace drv {

class PcapFile {
  public:
    PcapFile() = default;
    ~PcapFile();
    PcapFile(const PcapFile&) = delete;
    PcapFile& operator=(const PcapFile&) = delete;

    // Creates (or empties) `path` and writes the file header. "" on success, else why not:
    // a symbolic link, anything but a regular file or a file with other names is refused.
    std::string Open(const std::string& path, uint32_t linkType, uint32_t snapLength);
    // Appends one record stamped with the given time. "" on success, else why not.
    std::string Append(int64_t seconds, uint32_t microseconds, std::span<const uint8_t> bytes);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }

  private:
    std::string WriteWhole(std::span<const uint8_t> bytes);
    std::string OpenPlainFile(const std::string& path);

    int fd_ = -1;
    std::string path_;
    int64_t size_ = 0;  // bytes of whole records written so far
};

}  // namespace drv
