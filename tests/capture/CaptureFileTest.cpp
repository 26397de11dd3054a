// The capture file without tshark: each transfer's two records are in the file as soon
// as the transfer is done, laid out as Linux's USB monitor writes them, and a capture
// that cannot go on leaves only whole records behind.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/drv/Capture.h"
#include "platform/drv/DrvStatus.h"
#include "tests/capture/PcapReader.h"

namespace capturetest {
namespace {

// Answers every transfer with the status and the IN bytes it is given.
class ScriptedDevice final : public drv::BusDevice {
  public:
    // The descriptors are empty and every interface setting succeeds; only Transfer carries
    // behaviour.
    std::vector<uint8_t> DeviceDescriptor() override { return {}; }
    std::vector<uint8_t> ConfigurationDescriptor() override { return {}; }
    uint32_t SetInterface(uint32_t, uint32_t) override { return drv::kSuccess; }
    uint32_t Transfer(uint32_t, uint32_t, bool read, uint8_t* buffer, uint32_t length,
                      uint32_t* done, const uint8_t*, uint32_t) override {
        // A read hands back as much of `reply` as fits in `length`, and a write reports half its
        // length as moved. A 9-byte command therefore reports 4 bytes done, which is the completed
        // length the OUT rows expect.
        const size_t moved = read ? std::min<size_t>(reply.size(), length) : length / 2;
        if (read) {
            std::copy_n(reply.begin(), moved, buffer);
        }
        *done = static_cast<uint32_t>(moved);
        return status;
    }

    // Set by the test before each transfer and returned unchanged, so one device can act out
    // success, timeout, stall or a vanished device in turn.
    uint32_t status = drv::kSuccess;
    std::vector<uint8_t> reply;
};

// Each test gets its own folder from mkdtemp. TearDown stops any capture still running before the
// folder and its file are removed.
class CaptureFile : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/ostrel-capture-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        path_ = (folder_ / "usb.pcap").string();
    }
    void TearDown() override {
        drv::StopCapture();
        std::filesystem::remove_all(folder_);
    }

    std::filesystem::path folder_;
    std::string path_;
};

// A name another user planted where the capture goes: a link to root's private file, a
// FIFO nobody reads, a second name of root's file. Each is refused at once and what it
// leads to stays as it was.
TEST_F(CaptureFile, PlantedNamesAreRefusedWithoutWaitingOrWritingThrough) {
    const std::string victim = (folder_ / "root-only").string();
    { std::ofstream(victim) << "secret"; }
    ::chmod(victim.c_str(), 0600);
    // Each entry creates a different kind of name at the capture path, pointing at or standing for
    // the victim file.
    const std::vector<std::pair<const char*, std::function<int()>>> plants = {
        {"a symbolic link", [&] { return ::symlink(victim.c_str(), path_.c_str()); }},
        {"a FIFO", [&] { return ::mkfifo(path_.c_str(), 0666); }},
        {"a hard link", [&] { return ::link(victim.c_str(), path_.c_str()); }},
    };
    for (const auto& [what, plant] : plants) {
        SCOPED_TRACE(what);
        // The path is cleared first because symlink, mkfifo and link all fail on a name that
        // already exists.
        std::filesystem::remove(path_);
        ASSERT_EQ(plant(), 0);
        // This hands the planted name to uid/gid 65534. The test asserts that this succeeds, so it
        // needs the right to change ownership.
        ASSERT_EQ(::lchown(path_.c_str(), 65534, 65534), 0);
        const std::string error = drv::StartCapture(path_);
        // A refusal is a non-empty message naming the path.
        EXPECT_NE(error.find(path_), std::string::npos) << error;
        drv::StopCapture();
        // "secret" is 6 bytes, so any other size means the capture wrote through the planted name.
        EXPECT_EQ(std::filesystem::file_size(victim), 6u);
    }
}

// The fields before `transferType` drive the transfer; the last four are what the usbmon records
// must show.
struct TransferRow {
    const char* name;
    uint32_t pipe;
    bool read;
    std::vector<uint8_t> setup;
    std::vector<uint8_t> sent;  // OUT data, or the IN buffer's length in zeros
    uint32_t status;
    std::vector<uint8_t> reply;
    // What the records say.
    uint8_t transferType, endpoint;
    int32_t completionStatus;
    uint32_t completedLength;
};

TEST_F(CaptureFile, EachTransferIsInTheFileAsSoonAsItIsDone) {
    const std::vector<uint8_t> getDescriptor = {0x80, 6, 0, 1, 0, 0, 18, 0};
    const std::vector<uint8_t> command = {0x04, 0x01, 0x00, 0x03, 0x00, 0x34, 0x00, 0x02, 0x3A};
    // Transfer type 3 is bulk and 2 is control. The control IN row's endpoint is 0x80, pipe 0 with
    // the direction bit set. Bulk IN gets 6 reply bytes into a 64-byte buffer, so 6 are completed.
    // Failure statuses map to negative errno values.
    const TransferRow rows[] = {
        {"bulk OUT", 0x01, false, {}, command, drv::kSuccess, {}, 3, 0x01, 0, 4},
        {"bulk IN",
         0x81,
         true,
         {},
         std::vector<uint8_t>(64),
         drv::kSuccess,
         {4, 1, 0, 0, 0, 5},
         3,
         0x81,
         0,
         6},
        {"control IN", 0, true, getDescriptor, std::vector<uint8_t>(18), drv::kSuccess,
         std::vector<uint8_t>(18, 0x12), 2, 0x80, 0, 18},
        {"timed out",
         0x81,
         true,
         {},
         std::vector<uint8_t>(64),
         drv::kTimeout,
         {},
         3,
         0x81,
         -ETIMEDOUT,
         0},
        {"stalled", 0x01, false, {}, command, drv::kUsbdStall, {}, 3, 0x01, -EPIPE, 4},
        {"gone", 0x01, false, {}, command, drv::kDeviceNotFound, {}, 3, 0x01, -ENODEV, 4},
    };
    auto device = std::make_shared<ScriptedDevice>();
    // An empty string means the capture started.
    ASSERT_EQ(drv::StartCapture(path_), "");
    EXPECT_TRUE(drv::Capturing());
    size_t expected = 0;
    for (const TransferRow& row : rows) {
        SCOPED_TRACE(row.name);
        device->status = row.status;
        device->reply = row.reply;
        std::vector<uint8_t> buffer = row.sent;
        uint32_t done = 0;
        EXPECT_EQ(drv::CapturedTransfer(device, 0, row.pipe, row.read, buffer.data(),
                                        static_cast<uint32_t>(buffer.size()), &done,
                                        row.setup.empty() ? nullptr : row.setup.data(), 1000),
                  row.status);
        // Read while the capture still runs: nothing waits for the end to be written.
        const PcapContents file = ReadPcap(path_);
        EXPECT_EQ(file.magic, 0xA1B2C3D4u);
        EXPECT_EQ(file.linkType, 220u);
        EXPECT_EQ(file.leftOver, 0u);
        // `expected` counts the records written so far. Each transfer must add exactly a
        // submission and its completion, already flushed when the call returns.
        ASSERT_EQ(file.records.size(), expected + 2);
        const UsbmonRecord& submitted = file.records[expected];
        const UsbmonRecord& completed = file.records[expected + 1];
        expected += 2;

        EXPECT_EQ(submitted.type, 'S');
        EXPECT_EQ(completed.type, 'C');
        EXPECT_EQ(submitted.id, completed.id);
        for (const UsbmonRecord* record : {&submitted, &completed}) {
            EXPECT_EQ(record->transferType, row.transferType);
            EXPECT_EQ(record->endpoint, row.endpoint);
            EXPECT_EQ(record->bus, 1);
            EXPECT_EQ(record->device, 1) << "one device keeps its address";
        }
        EXPECT_EQ(submitted.status, -EINPROGRESS);
        EXPECT_EQ(submitted.length, row.sent.size());
        // A submission carries only OUT data, and a completion only IN data.
        EXPECT_EQ(submitted.data, row.read ? std::vector<uint8_t>{} : row.sent);
        // The flag is '-' when there is no setup packet and 0 when eight setup bytes follow.
        EXPECT_EQ(submitted.setupFlag, row.setup.empty() ? '-' : 0);
        if (!row.setup.empty()) {
            EXPECT_EQ(submitted.setup, row.setup);
        }
        EXPECT_EQ(completed.status, row.completionStatus);
        EXPECT_EQ(completed.length, row.completedLength);
        EXPECT_EQ(completed.data, row.read ? row.reply : std::vector<uint8_t>{});
    }

    // A device that left and came back is another device, as on a real bus.
    device.reset();
    auto returned = std::make_shared<ScriptedDevice>();
    std::vector<uint8_t> buffer = command;
    uint32_t done = 0;
    drv::CapturedTransfer(returned, 0, 0x01, false, buffer.data(), 9, &done, nullptr, 1000);
    drv::StopCapture();
    const PcapContents file = ReadPcap(path_);
    ASSERT_EQ(file.records.size(), expected + 2);
    EXPECT_EQ(file.records.back().device, 2);
    // Stamped by the platform clock, in the order written.
    const int64_t now = plat::NowSeconds();
    uint64_t previous = 0;
    bool finerThanMilliseconds = false;
    // Stamps must never go backwards, must stay within 2 s of the platform clock's seconds, and at
    // least one must have sub-millisecond digits.
    for (const UsbmonRecord& record : file.records) {
        finerThanMilliseconds |= record.microseconds % 1000 != 0;
        const uint64_t stamp = uint64_t{record.seconds} * 1000000 + record.microseconds;
        EXPECT_LT(record.microseconds, 1000000u);
        EXPECT_GE(stamp, previous);
        EXPECT_NEAR(static_cast<double>(record.seconds), static_cast<double>(now), 2.0);
        previous = stamp;
    }
    EXPECT_TRUE(finerThanMilliseconds) << "stamps rounded to whole milliseconds";
}

TEST_F(CaptureFile, AFileThatCannotBeWrittenIsRefusedWithItsReason) {
    const std::string missing = (folder_ / "no-such-folder" / "usb.pcap").string();
    const std::string error = drv::StartCapture(missing);
    EXPECT_NE(error.find(missing), std::string::npos) << error;
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    EXPECT_FALSE(drv::Capturing());
}

TEST_F(CaptureFile, ACaptureThatRunsOutOfRoomKeepsOnlyWholeRecords) {
    // Room for the file header, one submission with its 9 data bytes and part of the
    // completion that follows.
    constexpr rlim_t kRoom = 24 + (16 + 64 + 9) + 40;
    // With SIGXFSZ ignored, writing past RLIMIT_FSIZE fails with an error instead of ending the
    // test process.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit saved = limit;

    ASSERT_EQ(drv::StartCapture(path_), "");
    // Only the soft limit is lowered, so it can be put back from the saved copy afterwards.
    limit.rlim_cur = kRoom;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    auto device = std::make_shared<ScriptedDevice>();
    std::vector<uint8_t> packet(9, 0x11);
    uint32_t done = 0;
    const uint32_t status =
        drv::CapturedTransfer(device, 0, 0x01, false, packet.data(), 9, &done, nullptr, 1000);
    // Read before the limits are restored, while the capture's failure is still its current state.
    const bool capturing = drv::Capturing();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_EQ(status, drv::kSuccess) << "the transfer itself goes on";
    EXPECT_FALSE(capturing);
    const PcapContents file = ReadPcap(path_);
    // Only the whole submission may remain; the partly written completion must be gone.
    EXPECT_EQ(file.records.size(), 1u);
    EXPECT_EQ(file.leftOver, 0u) << "part of a record was left in the file";
}

}  // namespace
}  // namespace capturetest
