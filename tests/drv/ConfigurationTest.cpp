// Reading a configuration descriptor into interfaces, and laying out the DeviceInfo
// block from it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/drv/ConfigurationParser.h"
#include "platform/drv/DeviceInfoBuilder.h"
#include "tests/drv/FakeDevice.h"
#include "usb/Wdu.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the vector's own size into bytes 2 and 3 as a little-endian wTotalLength, so the size
// must fit in 16 bits and the vector needs at least four bytes. For example, a 25-byte vector gets
// 25 and 0.
Bytes WithTotalLength(Bytes bytes) {
    bytes[2] = static_cast<uint8_t>(bytes.size());
    bytes[3] = static_cast<uint8_t>(bytes.size() >> 8);
    return bytes;
}

// A 9-byte configuration descriptor (type 2) whose total length is left at zero for
// WithTotalLength to fill in.
const Bytes kHeader{9, 2, 0, 0, 2, 1, 0, 0x80, 50};

// Concatenates descriptors in the order given and stamps the total length, so each test writes
// only the descriptor bodies.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return WithTotalLength(all);
}

// Alternate settings are grouped by interface number in the order each number first appears, which
// is why interface 1 comes before 0. The later descriptor for interface 1, alternate 1, joins that
// first group. Each endpoint belongs to the interface descriptor just before it.
TEST(ConfigurationParser, ReadsInterfacesInOrderWithTheirSettingsAndEndpoints) {
    // Interface 1 stands first; a class-specific descriptor (type 0x21) is skipped.
    const Bytes bytes = Join({kHeader,
                              {9, 4, 1, 0, 1, 0xFF, 0, 0, 0},
                              {7, 5, 0x82, 2, 64, 0, 0},
                              {9, 4, 0, 0, 2, 0xFF, 0, 0, 0},
                              {5, 0x21, 1, 2, 3},
                              {7, 5, 0x01, 2, 64, 0, 0},
                              {7, 5, 0x81, 2, 64, 0, 0},
                              {9, 4, 1, 1, 0, 0xFF, 0, 0, 0}});
    const auto interfaces = drv::ParseConfiguration(bytes);
    ASSERT_TRUE(interfaces);
    ASSERT_EQ(interfaces->size(), 2u);
    EXPECT_EQ((*interfaces)[0].number, 1);
    ASSERT_EQ((*interfaces)[0].alternates.size(), 2u);
    EXPECT_EQ((*interfaces)[0].alternates[0].endpoints.size(), 1u);
    EXPECT_EQ((*interfaces)[0].alternates[1].endpoints.size(), 0u);
    // IndexOf turns an alternate setting number into its position in alternates. No setting 2
    // exists, so it returns nothing.
    EXPECT_EQ((*interfaces)[0].IndexOf(1), 1u);
    EXPECT_FALSE((*interfaces)[0].IndexOf(2));
    EXPECT_EQ((*interfaces)[1].number, 0);
    ASSERT_EQ((*interfaces)[1].alternates[0].endpoints.size(), 2u);
    // Endpoints are kept as raw descriptor bytes. Byte 2 is the address, and 0x81 is the second
    // endpoint listed under interface 0.
    EXPECT_EQ((*interfaces)[1].alternates[0].endpoints[1][2], 0x81);
}

TEST(ConfigurationParser, RefusesMalformedDescriptors) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Bytes interface { 9, 4, 0, 0, 1, 0xFF, 0, 0, 0 };
    // Each case breaks one structural rule, and the parser must refuse the whole configuration
    // rather than return what it read before the fault.
    const Case cases[] = {
        {"empty", {}},
        {"not a configuration", WithTotalLength({9, 4, 0, 0, 0, 0, 0, 0, 0})},
        {"no interface", WithTotalLength(kHeader)},
        {"zero length descriptor", Join({kHeader, interface, {0, 5}})},
        {"descriptor past the end", Join({kHeader, interface, {7, 5, 0x81, 2}})},
        {"short interface", Join({kHeader, {5, 4, 0, 0, 0}})},
        {"short endpoint", Join({kHeader, interface, {5, 5, 0x81, 2, 64}})},
        {"endpoint before any interface", Join({kHeader, {7, 5, 0x81, 2, 64, 0, 0}, interface})},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(drv::ParseConfiguration(c.bytes)) << c.name;
    }
}

// The trailing interface 7 sits inside the vector but past wTotalLength. The parser is bounded by
// the stamped length, not by the vector's size.
TEST(ConfigurationParser, ReadsNoFurtherThanTheTotalLength) {
    Bytes bytes = Join({kHeader, {9, 4, 0, 0, 0, 0xFF, 0, 0, 0}});
    const Bytes trailing{9, 4, 7, 0, 0, 0xFF, 0, 0, 0};  // beyond wTotalLength
    bytes.insert(bytes.end(), trailing.begin(), trailing.end());
    const auto interfaces = drv::ParseConfiguration(bytes);
    ASSERT_TRUE(interfaces);
    EXPECT_EQ(interfaces->size(), 1u);
}

// DeviceInfoSize gives the exact byte count, and BuildDeviceInfo fills a block of that size whose
// pointers all point back into itself. One free releases everything.
TEST(DeviceInfoBuilder, BuildsASelfContainedBlockInTheCallersBuffer) {
    drvtest::FakeDevice device(0x1501, 0x7616, {drvtest::FakeInterface{0, 3}});
    const auto interfaces = drv::ParseConfiguration(device.ConfigurationDescriptor());
    ASSERT_TRUE(interfaces);
    const Bytes descriptorBytes = device.DeviceDescriptor();
    std::array<uint8_t, 18> descriptor{};
    std::copy(descriptorBytes.begin(), descriptorBytes.end(), descriptor.begin());

    const std::string portPath = "3-1.4.2";
    const uint32_t size = drv::DeviceInfoSize((*interfaces)[0], portPath);
    void* block = std::malloc(size);
    // The argument 2 selects the active alternate setting by position, which is checked below
    // against alternateSettings[2].
    drv::BuildDeviceInfo(block, descriptor, (*interfaces)[0], 2, portPath);
    // Every pointer of the block lies inside it.
    const auto* begin = static_cast<const uint8_t*>(block);
    auto inside = [&](const void* p) {
        const auto* b = static_cast<const uint8_t*>(p);
        return b >= begin && b < begin + size;
    };
    const auto* info = static_cast<const usb::DeviceInfo*>(block);
    EXPECT_EQ(info->deviceDescriptor.idProduct, 0x7616);
    ASSERT_TRUE(inside(info->activeInterfaces));
    const usb::InterfaceInfo& interface = info->activeInterfaces[0];
    ASSERT_EQ(interface.alternateSettingCount, 3u);
    EXPECT_EQ(interface.activeAlternateSetting, &interface.alternateSettings[2]);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(inside(&interface.alternateSettings[i]));
        EXPECT_TRUE(inside(interface.alternateSettings[i].endpoints + 1));
    }
    // The copied port path keeps its terminator, so the byte at portPath.size() must also fall
    // inside the block.
    ASSERT_TRUE(inside(info->portPath) && inside(info->portPath + portPath.size()));
    EXPECT_EQ(std::string(info->portPath), portPath);
    std::free(block);
}

}  // namespace
