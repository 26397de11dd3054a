// Whole firmware jobs with the USB capture on, read back by tshark: the program's side
// against the in-process virtual projector, and the simulator program's side when it is
// killed in the middle of a job. With the dissector loaded, the capture names every
// command, decodes the answers and flags a packet whose checksum is wrong.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include "platform/drv/Capture.h"
#include "platform/drv/SocketBus.h"
#include "tests/app/ChildProcess.h"
#include "tests/app/JobFixture.h"
#include "tests/capture/PcapReader.h"
#include "tests/capture/Tshark.h"

namespace capturetest {
namespace {

using apptest::Child;

// Size of the sample image that both tests flash.
constexpr uint32_t kImageSize = 0x8000;
constexpr size_t kBlockSize = 56;
// Ceiling division: 32768 / 56 is 585 full blocks with 8 bytes over, so kBlocks is 586, the
// WriteFlashBlock count both tests expect.
constexpr size_t kBlocks = (kImageSize + kBlockSize - 1) / kBlockSize;

// Bulk OUT submissions: one per command the program sends, plus the corrupted packet injected
// after the job.
const char* const kBulkOut =
    "usb.transfer_type == 0x03 && usb.endpoint_address.direction == 0 && usb.urb_type == 'S'";
// Bulk IN completions that succeeded and carried data, that is, answers that arrived.
const char* const kBulkInAnswered =
    "usb.transfer_type == 0x03 && usb.endpoint_address.direction == 1 && usb.urb_type == 'C' "
    "&& usb.urb_status == 0 && usb.data_len > 0";
// OUT packets whose bytes 5 and 6 are 0x34 0x25; BlocksCaptured checks the same two bytes when it
// reads the file without tshark.
const char* const kWriteFlashBlock =
    "usb.endpoint_address.direction == 0 && usb.capdata[5:2] == 34:25";

// A device that takes one OUT packet: the stand-in for a cable that corrupts a byte.
class Sink final : public drv::BusDevice {
  public:
    std::vector<uint8_t> DeviceDescriptor() override { return {}; }
    std::vector<uint8_t> ConfigurationDescriptor() override { return {}; }
    uint32_t SetInterface(uint32_t, uint32_t) override { return 0; }
    // Takes every OUT transfer whole: it reports all length bytes done with status 0, so the
    // injected packet completes like any other.
    uint32_t Transfer(uint32_t, uint32_t, bool, uint8_t*, uint32_t length, uint32_t* done,
                      const uint8_t*, uint32_t) override {
        *done = length;
        return 0;
    }
};

class CaptureJob : public apptest::JobWindow {
  protected:
    void SetUp() override {
        JobWindow::SetUp();
        // GTEST_SKIP in SetUp skips the test body, so a machine without tshark reports these tests
        // as skipped, not failed.
        if (!Tshark::Present()) {
            GTEST_SKIP() << "tshark is not installed (scripts/install-deps installs it)";
        }
        // The Tshark helper writes its error output and any shared copies into the test folder.
        tshark_ = std::make_unique<Tshark>(folder_, OSTREL_DISSECTOR);
        capture_ = (folder_ / "usb.pcap").string();
    }
    void TearDown() override {
        // Stopped here as well because a failed ASSERT ends the test body before it reaches its
        // own StopCapture call.
        drv::StopCapture();
        JobWindow::TearDown();
    }

    std::string SampleImage() const {
        firmware::SampleImageSpec spec;
        spec.size = kImageSize;
        return WriteFile("firmware.img", firmware::MakeSampleImage(spec));
    }

    std::unique_ptr<Tshark> tshark_;
    std::string capture_;
};

TEST_F(CaptureJob, AWholeJobIsReadByTsharkAndNamedByTheDissector) {
    sim::Projector& projector = Attach({});
    Choose(SampleImage());
    std::atomic<size_t> commands{0};
    std::atomic<size_t> unanswered{0};  // the bootloader exit is never answered
    // Counts every command the virtual projector receives; the totals are read only after RunJob
    // returns and the capture has stopped.
    projector.SetCommandObserver([&](const sim::LoggedCommand& command) {
        ++commands;
        unanswered += command.command == sim::Command::ExitBootloader ? 1 : 0;
    });
    // An empty string from StartCapture means the capture began; anything else is the reason it
    // did not.
    ASSERT_EQ(drv::StartCapture(capture_), "");
    ASSERT_TRUE(RunJob());
    std::smatch verified;
    const std::string status = LoggedStatus();
    // regex_match needs the whole status to match; group 1 keeps the 8 hex digits of the checksum,
    // which the dissector's decoding is compared against further down.
    ASSERT_TRUE(std::regex_match(
        status, verified, std::regex("Update Completed!   Checksum:0x([0-9A-F]{8}) Verified!")))
        << status;
    // A status query whose checksum byte a faulty cable changed.
    std::vector<uint8_t> corrupted = {0x04, 0x01, 0x00, 0x03, 0x00, 0x34, 0x00, 0x02, 0x3B};
    uint32_t done = 0;
    // Sends the packet through the capture to a Sink as an OUT transfer on endpoint 0x01, so it is
    // recorded like a real command; it is the +1 in the bulk-OUT count below.
    drv::CapturedTransfer(std::make_shared<Sink>(), 0, 0x01, false, corrupted.data(),
                          static_cast<uint32_t>(corrupted.size()), &done, nullptr, 1000);
    drv::StopCapture();

    const TsharkResult all = tshark_->Read(capture_, "usb");
    // Exit code 0 means tshark read the whole file with the filter accepted.
    ASSERT_EQ(all.exitCode, 0) << all.errors;
    EXPECT_EQ(tshark_->Count(capture_, kBulkOut), commands.load() + 1);
    // Every command except ExitBootloader gets an answer, so answered IN completions equal the
    // commands minus those the observer counted as unanswered.
    EXPECT_EQ(tshark_->Count(capture_, kBulkInAnswered), commands.load() - unanswered.load());
    EXPECT_EQ(tshark_->Count(capture_, kWriteFlashBlock), kBlocks);
    // Each submission ('S') has its completion ('C'), the injected packet included.
    EXPECT_EQ(tshark_->Count(capture_, "usb.urb_type == 'S'"),
              tshark_->Count(capture_, "usb.urb_type == 'C'"));
    // The bootloader entry, byte for byte: its sequence number and the sum that goes with it.
    const TsharkResult entry =
        tshark_->Read(capture_, "usb.capdata[2:6] == 00:03:00:34:30:01", {"usb.capdata"});
    // Exactly one packet matches those bytes from offset 2; tshark prints its data as unbroken
    // lowercase hex, so byte 1, the sequence number, is characters 2 and 3.
    ASSERT_EQ(entry.lines.size(), 1u);
    const unsigned sequence = std::stoul(entry.lines[0].substr(2, 2), nullptr, 16);
    // Rebuilds the whole packet, whose last byte is the low byte of the sequence plus 0x03, 0x34,
    // 0x30 and 0x01; for sequence 0x05 that is 0x05 + 0x68 = 0x6D, giving 02050003003430016d.
    char expected[40];
    std::snprintf(expected, sizeof expected, "02%02x000300343001%02x", sequence,
                  (sequence + 0x03 + 0x34 + 0x30 + 0x01) & 0xFF);
    EXPECT_EQ(entry.lines[0], expected);

    std::string reason;
    // Loading may switch the helper to running tshark as another user on shared copies, so it must
    // come before every read that uses the dissector.
    ASSERT_TRUE(tshark_->DissectorLoads(capture_, reason)) << reason;
    const struct {
        const char* command;
        size_t count;
    } named[] = {{"EnterBootloader", 1},
                 {"WriteFlashBlock", kBlocks},
                 {"ExitBootloader", 1},
                 {"SetSize", 1},
                 {"StartChecksum", 1}};
    // Each command is expected once, except WriteFlashBlock, which appears once per block; the
    // direction "command" keeps the answers out of the counts.
    for (const auto& row : named) {
        EXPECT_EQ(tshark_->Count(capture_,
                                 std::string("ostrel.command == \"") + row.command +
                                     "\" && ostrel.direction == \"command\"",
                                 true),
                  row.count)
            << row.command;
    }
    // ReadStatus only has to appear; the test does not fix how often it is sent.
    EXPECT_GT(tshark_->Count(capture_, "ostrel.command == \"ReadStatus\"", true), 0u);
    // Each erase names the sector it erases (the address set before it), each a different
    // one, and every packet carries the protocol once.
    const TsharkResult erased = tshark_->Read(
        capture_, "ostrel.command == \"EraseSector\" && ostrel.direction == \"command\"",
        {"ostrel.address"}, true);
    ASSERT_GT(erased.lines.size(), 0u) << erased.errors;
    // A set drops duplicates, so a set smaller than the list of lines means a sector was erased
    // twice; an erase with no address prints an empty line, which the next check catches.
    const std::set<std::string> sectors(erased.lines.begin(), erased.lines.end());
    EXPECT_EQ(sectors.size(), erased.lines.size()) << "a sector erased twice, or none named";
    EXPECT_EQ(sectors.count(""), 0u) << "an erase without its sector";
    // A packet whose protocol list holds ostrel twice in a row was dissected twice; no packet may
    // be.
    EXPECT_EQ(tshark_->Count(capture_, "frame.protocols contains \"ostrel:ostrel\"", true), 0u);
    // The answer to the checksum query carries the sum the job compared.
    const TsharkResult sum =
        tshark_->Read(capture_, "ostrel.flash_checksum", {"ostrel.flash_checksum"}, true);
    ASSERT_EQ(sum.lines.size(), 1u) << sum.errors;
    // stoul with base 16 accepts the field's 0x prefix, so the printed field and the status digits
    // compare as numbers.
    EXPECT_EQ(std::stoul(sum.lines[0], nullptr, 16), std::stoul(verified[1], nullptr, 16));
    // Only the corrupted packet is flagged.
    const TsharkResult flagged = tshark_->Read(capture_, "ostrel.checksum.status == 0",
                                               {"ostrel.checksum", "_ws.col.Info"}, true);
    ASSERT_EQ(flagged.lines.size(), 1u) << flagged.errors;
    // Fields are joined by '|', so the line starts with the checksum field, showing the 0x3B the
    // packet carries, and then the Info column.
    EXPECT_EQ(flagged.lines[0].substr(0, 5), "0x3b|");
    EXPECT_NE(flagged.lines[0].find("ReadStatus"), std::string::npos) << flagged.lines[0];
    EXPECT_NE(flagged.lines[0].find("WRONG CHECKSUM"), std::string::npos) << flagged.lines[0];
}

// The simulator program with --capture, on a socket of this test's own.
class KilledSimulator : public CaptureJob {
  protected:
    // The process id keeps test programs that run at the same time off each other's socket; the
    // static keeps one path for the whole process.
    static std::string SocketPath() {
        static const std::string path =
            "/tmp/ostrel-capture-sim-" + std::to_string(::getpid()) + ".sock";
        return path;
    }
    void SetUp() override {
        CaptureJob::SetUp();
        // The static lambda runs once per process, so the socket bus is added once however many
        // tests of this fixture run.
        static const bool added = [] {
            drv::AddBus(std::make_unique<drv::SocketBus>(SocketPath()));
            return true;
        }();
        (void)added;
    }

    // The flash blocks the simulator's capture holds so far (whole records only).
    size_t BlocksCaptured() const {
        size_t blocks = 0;
        // Reads the file while the simulator is still writing it; ReadPcap stops at a record cut
        // short, so a half-written block is not counted.
        for (const UsbmonRecord& record : ReadPcap(capture_).records) {
            // The size check keeps indices 5 and 6 in range; these are the bytes kWriteFlashBlock
            // filters on, and the bool adds as 0 or 1.
            blocks += record.type == 'S' && record.endpoint == 0x01 && record.data.size() > 6 &&
                      record.data[5] == 0x34 && record.data[6] == 0x25;
        }
        return blocks;
    }
};

TEST_F(KilledSimulator, ItsCaptureReadsUpToTheKill) {
    Child simulator(
        {OSTREL_SIM_PROGRAM, "--fast", "100", "--socket", SocketPath(), "--capture", capture_},
        (folder_ / "ostrel-sim.out").string());
    ASSERT_TRUE(simulator.Spawned());
    OpenBoth();
    ASSERT_TRUE(apptest::WaitUntil([] { return lnk::attached.load(); }));
    Tick();
    Choose(SampleImage());
    constexpr size_t kBlocksBeforeKill = 100;
    std::atomic<bool> killed{false};
    // Polls every 5 ms for at most 60000 rounds (300 s), then sends SIGKILL whether or not 100
    // blocks have arrived; a kill that comes too late shows up in the checks below.
    std::thread killer([&] {
        for (int i = 0; i < 60000 && BlocksCaptured() < kBlocksBeforeKill; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        simulator.Signal(SIGKILL);
        killed = true;
    });
    ostrel::FormOstrel->btnFlash->Click();
    // Returns once killed is set, so the thread has finished its work before it is joined.
    apptest::PumpUntil([&] { return killed.load(); }, 6000000);
    killer.join();
    simulator.Wait();
    std::filesystem::remove(SocketPath());  // a killed simulator leaves its socket behind

    const PcapContents file = ReadPcap(capture_);
    // Zero means the file ends on a record boundary even though its writer was killed.
    EXPECT_EQ(file.leftOver, 0u) << "a record was cut short";
    const size_t blocks = BlocksCaptured();
    EXPECT_GE(blocks, kBlocksBeforeKill);
    // Fewer than kBlocks (586) shows the kill came before the last block.
    EXPECT_LT(blocks, kBlocks) << "the simulator was not killed in the middle of the job";
    const TsharkResult all = tshark_->Read(capture_, "usb");
    EXPECT_EQ(all.exitCode, 0) << all.errors;
    // tshark prints one line per packet, so equal counts mean it read every record ReadPcap found.
    EXPECT_EQ(all.lines.size(), file.records.size());
    // The dissector-free filter and the raw byte check must agree on the block count.
    EXPECT_EQ(tshark_->Count(capture_, kWriteFlashBlock), blocks);
    std::string reason;
    ASSERT_TRUE(tshark_->DissectorLoads(capture_, reason)) << reason;
    EXPECT_EQ(tshark_->Count(capture_,
                             "ostrel.command == \"EnterBootloader\" && "
                             "ostrel.direction == \"command\"",
                             true),
              1u);
    EXPECT_EQ(tshark_->Count(capture_,
                             "ostrel.command == \"WriteFlashBlock\" && "
                             "ostrel.direction == \"command\"",
                             true),
              blocks);
}

}  // namespace
}  // namespace capturetest
