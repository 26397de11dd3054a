/*
 * Resolves where the `.USB` file lives and loads its product table into the accepted-device table.
 * The chosen file name sits behind a mutex, so the path can be asked for on one thread while
 * another sets it. Each key of [PID_DMD] becomes a product id through ParseHexId, paired with the
 * one vendor id of [USB].
 */
#include "link/UsbConfig.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "link/CommandPacket.h"
#include "platform/vcl/core/Paths.h"

namespace lnk {
namespace {

std::mutex configNameMutex;
std::string configName;  // empty: the running program's name

// Copies at most 25 characters and always ends the name with a terminator; a short value such as
// "XGA" is kept as "XGA" with no trailing blanks.
void CopyDescription(std::string_view value, char (&name)[kDescriptionLength + 1]) {
    const size_t length = std::min(value.size(), kDescriptionLength);
    std::copy_n(value.begin(), length, name);
    name[length] = '\0';
}

}  // namespace

std::string UsbConfigPath() {
    std::lock_guard lock(configNameMutex);
    return vcl::ConfigFilePath(".USB", configName);
}

void SetUsbConfigName(std::string name) {
    std::lock_guard lock(configNameMutex);
    configName = std::move(name);
}

uint16_t ParseHexId(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    // The "0x" is dropped only when a hex digit follows it, so "0x" alone reads its '0' and gives
    // 0.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
        HexDigitValue(text[2]) >= 0) {
        text.remove_prefix(2);
    }
    unsigned value = 0;
    // For example "0x7616" gives 0x7616, and "12345" stops after four digits at 0x1234.
    for (size_t i = 0; i < text.size() && i < 4 && HexDigitValue(text[i]) >= 0; ++i) {
        value = value * 16 + static_cast<unsigned>(HexDigitValue(text[i]));
    }
    return static_cast<uint16_t>(value);
}

size_t AddConfiguredDevices(const vcl::TIniFile& file,
                            std::array<DeviceEntry, kDeviceEntries>& table) {
    const uint16_t vendorId = ParseHexId(file.ReadString("USB", "VID", "1501"));
    const std::vector<std::string> keys = file.ReadSection("PID_DMD");
    if (keys.empty()) {
        return 0;
    }
    const auto firstFree =
        std::find_if(table.begin(), table.end(), [](const DeviceEntry& e) { return e.IsFree(); });
    size_t added = 0;
    // Entries past the first free one are filled without checking that they are free; with the
    // first free at index 30 and five keys, two are added and 2 is returned.
    for (auto entry = firstFree; entry != table.end() && added < keys.size(); ++entry, ++added) {
        entry->vendorId = vendorId;
        entry->productId = ParseHexId(keys[added]);
        CopyDescription(file.ReadString("PID_DMD", keys[added], "XGA"), entry->name);
    }
    return added;
}

}  // namespace lnk
