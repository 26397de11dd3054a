// What `ostrel-sim --gadget` decides before it touches configfs: the FunctionFS blocks
// made from the projector's descriptors, the controllers chosen for the projectors, and
// the option itself. (The gadget on a real kernel is kernel_test's.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "sim/Descriptors.h"
#include "sim/cli/Options.h"
#include "sim/gadget/FunctionFsDescriptors.h"
#include "sim/gadget/GadgetBoard.h"

namespace {

// Reads four bytes at offset at, lowest first: bytes 10 00 00 00 give 16, which is the header's
// length field of a 16-byte block.
uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
                                 (bytes[at + 3] << 24));
}

TEST(GadgetDescriptors, CarryTheProjectorsInterfacesAndEndpoints) {
    using Bytes = std::vector<uint8_t>;
    // With three spares, each row's count rises by 3 (3 to 6, 4 to 7), and interface 0 gains three
    // endpoints (2 to 5), 0x02 to 0x04, listed ahead of OUT 0x01.
    struct Row {
        const char* name;
        sim::InterfaceLayout layout;
        int spares;
        uint32_t count;        // descriptors after the block's header
        Bytes endpoints;       // in the order FunctionFS names their files
        uint8_t numEndpoints;  // of interface 0
    } rows[] = {
        {"interface 0", sim::InterfaceLayout::Interface0, 0, 3, {0x01, 0x81}, 2},
        {"interfaces 0 and 1", sim::InterfaceLayout::Interface0Then1, 0, 4, {0x01, 0x81}, 2},
        {"spares before OUT 0x01",
         sim::InterfaceLayout::Interface0,
         3,
         6,
         {0x02, 0x03, 0x04, 0x01, 0x81},
         5},
        {"spares, interface 1 after",
         sim::InterfaceLayout::Interface0Then1,
         3,
         7,
         {0x02, 0x03, 0x04, 0x01, 0x81},
         5},
    };
    for (const Row& row : rows) {
        sim::Identity identity;
        identity.applicationLayout = row.layout;
        const auto configuration =
            sim::BuildDescriptors(identity, sim::Mode::Application).configuration;
        std::string error;
        const auto block = sim::gadget::FunctionFsDescriptors(configuration, row.spares, error);
        ASSERT_TRUE(block) << row.name << ": " << error;
        EXPECT_EQ(Le32(*block, 0), 3u) << row.name;  // format version 2
        // The block's second word must equal its own byte size, so a length computed before spares
        // are added would fail here.
        EXPECT_EQ(Le32(*block, 4), block->size()) << row.name;
        EXPECT_EQ(Le32(*block, 8), 1u) << row.name;  // full-speed descriptors only
        EXPECT_EQ(Le32(*block, 12), row.count) << row.name;
        EXPECT_EQ(sim::gadget::EndpointAddresses(*block), row.endpoints) << row.name;
        // The first descriptor follows the 16-byte header; byte 4 of a USB interface descriptor is
        // its endpoint count.
        EXPECT_EQ((*block)[16 + 4], row.numEndpoints) << row.name;
        // Without spares, the descriptors are the configuration's own bytes minus its 9-byte
        // configuration descriptor, copied unchanged.
        if (row.spares == 0) {
            EXPECT_EQ(Bytes(block->begin() + 16, block->end()),
                      Bytes(configuration.begin() + 9, configuration.end()))
                << row.name;
        }
        // EndpointAddresses also reads a plain configuration, and there it must yield bulk OUT
        // before bulk IN.
        EXPECT_EQ(sim::gadget::EndpointAddresses(configuration),
                  (Bytes{sim::kBulkOut, sim::kBulkIn}))
            << row.name;
    }
}

TEST(GadgetDescriptors, RefuseWhatDoesNotParse) {
    const std::vector<uint8_t> good =
        sim::BuildDescriptors(sim::Identity{}, sim::Mode::Bootloader).configuration;
    // Each row patches one byte of a copy, so the remaining bytes stay valid and only that byte
    // can cause the refusal.
    auto withByte = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> bytes = good;
        bytes[at] = value;
        return bytes;
    };
    // A well-formed 9-byte configuration descriptor whose total length is 9, so no interface
    // follows it.
    const std::vector<uint8_t> noInterface = {9, 2, 9, 0, 0, 1, 0, 0xC0, 50};
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } rows[] = {
        {"empty", {}},
        {"not a configuration", withByte(1, 1)},
        {"total length too long", withByte(2, static_cast<uint8_t>(good.size() + 1))},
        {"descriptor of length 0", withByte(9, 0)},
        {"descriptor past the end", withByte(9, 200)},
        {"no interface", noInterface},
    };
    for (const auto& row : rows) {
        std::string error;
        // Every case must both fail and leave a message, so a silent failure is caught as well.
        EXPECT_FALSE(sim::gadget::FunctionFsDescriptors(row.bytes, 0, error)) << row.name;
        EXPECT_FALSE(error.empty()) << row.name;
    }
}

TEST(GadgetDescriptors, EmptyStringsBlock) {
    const std::vector<uint8_t> block = sim::gadget::FunctionFsStrings();
    // Only a header and no strings: the last two words are zero.
    ASSERT_EQ(block.size(), 16u);
    EXPECT_EQ(Le32(block, 0), 2u);
    EXPECT_EQ(Le32(block, 4), 16u);
    EXPECT_EQ(Le32(block, 8), 0u);
    EXPECT_EQ(Le32(block, 12), 0u);
}

class Controllers : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the path is copied from pattern before
        // that array goes out of scope.
        char pattern[] = "/tmp/ostrel-udc-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        // The directories are created out of name order, so the chooser must sort them itself and
        // cannot rely on creation order.
        for (const char* name : {"dummy_udc.1", "dummy_udc.0", "fe980000.usb"}) {
            std::filesystem::create_directory(folder_ / name);
        }
    }
    // Every test starts with a fresh directory holding the same three controllers.
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::filesystem::path folder_;
};

TEST_F(Controllers, NamedOnesInOrderElseAllInNameOrder) {
    using List = std::vector<std::string>;
    const struct {
        const char* name;
        List named;
        int count;
        // nullopt means the call must fail and set an error.
        std::optional<List> chosen;
    } rows[] = {
        {"first by name", {}, 1, List{"dummy_udc.0"}},
        {"two by name", {}, 2, List{"dummy_udc.0", "dummy_udc.1"}},
        {"more than present", {}, 4, std::nullopt},
        {"named, in their order",
         {"fe980000.usb", "dummy_udc.0"},
         2,
         List{"fe980000.usb", "dummy_udc.0"}},
        {"fewer named than projectors", {"dummy_udc.1"}, 2, std::nullopt},
        {"named but absent", {"dummy_udc.7"}, 1, std::nullopt},
    };
    for (const auto& row : rows) {
        std::string error;
        const auto chosen =
            sim::gadget::ChooseControllers(row.named, folder_.string(), row.count, error);
        EXPECT_EQ(chosen, row.chosen) << row.name;
        // The error is set exactly when no choice is returned.
        EXPECT_EQ(error.empty(), row.chosen.has_value()) << row.name << ": " << error;
    }
    std::string error;
    // A folder that does not exist yields no controllers, and the message must mention dummy_hcd.
    EXPECT_FALSE(sim::gadget::ChooseControllers({}, (folder_ / "none").string(), 1, error));
    EXPECT_NE(error.find("dummy_hcd"), std::string::npos) << error;
}

TEST(GadgetOption, TakesAValueOnlyAfterAnEqualsSign) {
    std::string error;
    // A bare --gadget takes no value, so --count and 2 are still read as their own option and
    // value.
    auto options = sim::cli::ParseOptions({"--gadget", "--count", "2"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_TRUE(options->gadget);
    EXPECT_TRUE(options->controllers.empty());
    EXPECT_EQ(options->count, 2);

    // The list after the equals sign is split at commas and kept in the given order.
    options = sim::cli::ParseOptions({"--gadget=dummy_udc.1,dummy_udc.0"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->controllers, (std::vector<std::string>{"dummy_udc.1", "dummy_udc.0"}));

    options = sim::cli::ParseOptions({}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_FALSE(options->gadget);

    // An empty name anywhere in the list, whether first, middle or last, makes parsing fail.
    for (const char* bad : {"--gadget=a,,b", "--gadget=,a", "--gadget=a,"}) {
        EXPECT_FALSE(sim::cli::ParseOptions({bad}, error)) << bad;
    }
}

}  // namespace
