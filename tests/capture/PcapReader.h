/*
 * Loads a whole capture file into memory and splits it into usbmon records without tshark.
 * ReadPcap keeps the magic and link type from the 24-byte file header, then walks the records in
 * turn: a 16-byte record header with times and captured length, a 64-byte usbmon header whose
 * fields fill a UsbmonRecord, then the data. Values are read with At in host byte order; the magic
 * is stored but not checked. Reading stops at the first record that is too short or runs past the
 * end, and leftOver counts the bytes left unread.
 */
#pragma once
// Reads back a capture file the way a pcap reader does, for checks that need no tshark:
// the file header and each whole record (a record cut short ends the reading).
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace capturetest {

// Offsets are from the start of the usbmon header: id 0, type 8, transfer type 9, endpoint 10,
// device 11, bus 12, setup flag 14, status 28, length 32, setup bytes 40 to 47, data from 64.
struct UsbmonRecord {
    uint64_t id;
    char type;
    uint8_t transferType;
    uint8_t endpoint;
    uint8_t device;
    uint16_t bus;
    uint8_t setupFlag;
    int32_t status;
    uint32_t length;
    std::vector<uint8_t> setup;
    std::vector<uint8_t> data;
    uint32_t seconds;
    uint32_t microseconds;
};

struct PcapContents {
    uint32_t magic = 0;
    uint32_t linkType = 0;
    std::vector<UsbmonRecord> records;
    size_t leftOver = 0;  // bytes after the last whole record
};

// memcpy reads at any offset without needing alignment; the caller keeps offset plus sizeof(T)
// inside bytes.
template <typename T>
T At(const std::vector<uint8_t>& bytes, size_t offset) {
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

inline PcapContents ReadPcap(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    PcapContents contents;
    // Under 24 bytes there is no file header, so every byte counts as left over and records stay
    // empty.
    if (bytes.size() < 24) {
        contents.leftOver = bytes.size();
        return contents;
    }
    contents.magic = At<uint32_t>(bytes, 0);
    contents.linkType = At<uint32_t>(bytes, 20);
    size_t offset = 24;
    while (offset + 16 <= bytes.size()) {
        const auto captured = At<uint32_t>(bytes, offset + 8);
        // A captured length under 64 cannot hold the usbmon header, so it ends the reading like a
        // record cut short.
        if (offset + 16 + captured > bytes.size() || captured < 64) {
            break;
        }
        const size_t h = offset + 16;
        UsbmonRecord record;
        record.seconds = At<uint32_t>(bytes, offset);
        record.microseconds = At<uint32_t>(bytes, offset + 4);
        record.id = At<uint64_t>(bytes, h);
        record.type = static_cast<char>(bytes[h + 8]);
        record.transferType = bytes[h + 9];
        record.endpoint = bytes[h + 10];
        record.device = bytes[h + 11];
        record.bus = At<uint16_t>(bytes, h + 12);
        record.setupFlag = bytes[h + 14];
        record.status = At<int32_t>(bytes, h + 28);
        record.length = At<uint32_t>(bytes, h + 32);
        const auto dataLength = At<uint32_t>(bytes, h + 36);
        record.setup.assign(bytes.begin() + static_cast<long>(h + 40),
                            bytes.begin() + static_cast<long>(h + 48));
        record.data.assign(bytes.begin() + static_cast<long>(h + 64),
                           bytes.begin() + static_cast<long>(h + 64 + dataLength));
        contents.records.push_back(std::move(record));
        offset += 16 + captured;
    }
    // Example: a 24-byte header, one record of 16 + 72 bytes and 10 stray bytes leave offset at
    // 112 and leftOver at 10.
    contents.leftOver = bytes.size() - offset;
    return contents;
}

}  // namespace capturetest
