// The command set against the virtual projector, its faults, and a scripted stand-in for
// answers the model never gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <thread>

#include "link/AnswerReader.h"
#include "link/Information.h"
#include "tests/link/LinkFixture.h"
#include "tests/link/ScriptedDevice.h"

namespace linktest {
namespace {

// Fixture for the command tests: LinkTest supplies OpenAttached, WriteUsbFile, WaitUntil and the
// captured message boxes (boxes_), and this class adds a way to attach a scripted device instead
// of a simulated projector.
class CommandsTest : public LinkTest {
  protected:
    // A scripted projector in its application, attached to a link opened for it; null
    // when it never attached.
    std::shared_ptr<ScriptedDevice> AttachScripted() {
        WriteUsbFile(kOneProjector);
        // The link is opened before anything is on the bus, so the device plugged below is the one
        // it attaches to; a failed open gives null before any device is created.
        if (!lnk::myUSBopen()) {
            return nullptr;
        }
        // The caller keeps this pointer to queue answers on the device after the bus has taken it
        // through Plug.
        auto device = std::make_shared<ScriptedDevice>(0x1501, 0x5010, 0);
        drv::TheVirtualBus().Plug(device);
        // Null when lnk::attached never becomes true within WaitUntil's wait, so callers can
        // ASSERT on the pointer.
        return WaitUntil([] { return lnk::attached.load(); }) ? device : nullptr;
    }
};

// Copies, in log order, the projector's logged entries for one command; tests use the count to
// tell whether and how often a command reached the projector.
std::vector<sim::LoggedCommand> Logged(const sim::Projector& projector, sim::Command command) {
    std::vector<sim::LoggedCommand> found;
    for (const auto& entry : projector.CommandLog()) {
        if (entry.command == command) {
            found.push_back(entry);
        }
    }
    return found;
}

std::vector<uint8_t> Payload(const std::vector<uint8_t>& raw) {
    // The payload length is bytes 3 (low) and 4 (high) of the frame; for bytes 05 00 it is 5, and
    // the payload is raw[5] to raw[9]. The caller must pass a frame at least 5 + n bytes long.
    const size_t n = raw[3] | (raw[4] << 8);
    return {raw.begin() + 5, raw.begin() + 5 + static_cast<long>(n)};
}

// The simulated projector starts in its bootloader with the given flash chip, which is what the
// flash commands below need.
sim::ProjectorConfig InBootloader(uint16_t chip = sim::kChip2MbBoot) {
    sim::ProjectorConfig config;
    config.startMode = sim::Mode::Bootloader;
    config.flash.chip = chip;
    return config;
}

// With product id 0x7616 the status word is 0 until lnk::model7616 is set. The flag is cleared
// after the close so later cases and tests see the default again.
TEST_F(CommandsTest, StatusWordInBothModesAndOnThe7616) {
    sim::ProjectorConfig config;
    config.identity.productId = 0x7616;
    OpenAttached(config);
    EXPECT_EQ(lnk::ReadStatus(), 0) << "the 0x7616 application reports 0";
    lnk::model7616 = true;
    EXPECT_EQ(lnk::ReadStatus(), lnk::kApplicationReady);
    lnk::MyUSBclose();
    lnk::model7616 = false;

    OpenAttached(InBootloader());
    EXPECT_EQ(lnk::ReadStatus(), lnk::kBootloaderReady);
}

// Runs a full round trip: entering the bootloader takes at least a second, the projector then
// re-attaches in bootloader mode (ostrelMode), and leaving it sends one frame without waiting for
// an answer.
TEST_F(CommandsTest, ModeSwitchesRoundTrip) {
    sim::Projector& projector = OpenAttached();
    EXPECT_EQ(lnk::ReadStatus(), lnk::kApplicationReady);
    const uint64_t start = plat::NowMs();
    EXPECT_EQ(lnk::EnterBootloader(), 0u);
    EXPECT_GE(plat::NowMs() - start, 1000u) << "EnterBootloader waits a second";
    ASSERT_TRUE(projector.WaitForAttach(sim::Mode::Bootloader, 20000));
    ASSERT_TRUE(WaitUntil([] { return lnk::attached && lnk::ostrelMode; }));
    EXPECT_EQ(lnk::ReadStatus(), lnk::kBootloaderReady);

    projector.ClearCommandLog();
    const uint64_t exitStart = plat::NowMs();
    EXPECT_EQ(lnk::ExitBootloader(), 0u);
    EXPECT_LT(plat::NowMs() - exitStart, 5000u) << "no answer is waited for";
    const auto exits = Logged(projector, sim::Command::ExitBootloader);
    ASSERT_EQ(exits.size(), 1u);
    // 9 bytes in the frame layout of Frame below: a 5-byte header, a 3-byte payload and the
    // checksum byte.
    EXPECT_EQ(exits[0].raw.size(), 9u);
    ASSERT_TRUE(projector.WaitForAttach(sim::Mode::Application, 20000));
    ASSERT_TRUE(WaitUntil([] { return lnk::attached && !lnk::ostrelMode; }));
}

TEST_F(CommandsTest, FlashIdentificationAndSectorStarts) {
    struct Case {
        uint16_t chip;
        uint32_t n;
        uint32_t start;
    };
    // Each row pairs a chip with a sector index and that sector's start address in the link's
    // table for that chip, for example sector 8 of kChip4MbBoot starting at 0x10000.
    for (const Case c : {Case{sim::kChip2MbBoot, 35, 0x200000}, Case{sim::kChip4MbBoot, 8, 0x10000},
                         Case{sim::kChip4MbUniform, 63, 0x3F0000}}) {
        OpenAttached(InBootloader(c.chip));
        EXPECT_EQ(lnk::ReadFlashType(), 0x00010000u | c.chip);
        EXPECT_EQ(lnk::SectorStart(c.n), c.start);
        // An index past a chip's table gives 0 rather than an error.
        EXPECT_EQ(lnk::SectorStart(500), 0u) << "past the table";
        lnk::MyUSBclose();
    }
    // A supported chip never shows a box.
    EXPECT_TRUE(boxes_.Boxes().empty());
}

// With the chip reported as unsupported, the type reads as 0 with one box, and sector lookups then
// give 0 for every index tried.
TEST_F(CommandsTest, UnsupportedFlashShowsItsBoxAndGivesZero) {
    sim::Projector& projector = OpenAttached(InBootloader());
    sim::Faults faults;
    faults.unsupportedChip = true;
    projector.SetFaults(faults);
    EXPECT_EQ(lnk::ReadFlashType(), 0u);
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "Not supported flash ROM!");
    EXPECT_EQ(boxes_.Boxes()[0].caption, "flash ROM check");
    EXPECT_EQ(lnk::SectorStart(1), 0u);
}

TEST_F(CommandsTest, EraseRangeWriteAndChecksumRoundTrip) {
    sim::Projector& projector = OpenAttached(InBootloader());
    // On kChip2MbBoot the address 0x010000 falls in sector index 4, the only sector erased.
    EXPECT_EQ(lnk::EraseSector(0x010000), 0u);
    EXPECT_EQ(projector.ErasedSectors(), (std::vector<size_t>{4}));

    projector.ClearCommandLog();
    // A range is two commands: the address (34 29) then the size (34 2C), each followed by three
    // address bytes low first, so 0x200000 goes out as 00 00 20.
    EXPECT_EQ(lnk::SetFlashRange(0, 0x200000), 0u);
    const auto log = projector.CommandLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(Payload(log[0].raw), (std::vector<uint8_t>{0x34, 0x29, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Payload(log[1].raw), (std::vector<uint8_t>{0x34, 0x2C, 0x00, 0x00, 0x20}));

    EXPECT_EQ(lnk::SetFlashRange(0x010000, 112), 0u);
    std::vector<uint8_t> data(112);
    // Bytes 1 to 112, so the expected checksum below is 112 * 113 / 2 = 6328, a plain sum of the
    // bytes in the range.
    std::iota(data.begin(), data.end(), uint8_t{1});
    // The 112-byte range is filled by two 56-byte blocks; the read-back shows they land one after
    // the other from 0x010000.
    EXPECT_EQ(lnk::WriteFlashBlock(data.data(), 56), 0u);
    EXPECT_EQ(lnk::WriteFlashBlock(data.data() + 56, 56), 0u);
    EXPECT_EQ(projector.ReadFlash(0x010000, 112), data);
    const uint32_t sum = std::accumulate(data.begin(), data.end(), 0u);
    EXPECT_EQ(lnk::ReadFlashChecksum(), sum);
    EXPECT_TRUE(boxes_.Boxes().empty());
}

// A frame as a program builds it: kind, sequence, length, payload and checksum.
std::vector<uint8_t> Frame(uint8_t kind, uint8_t sequence, std::vector<uint8_t> payload) {
    std::vector<uint8_t> frame{kind, sequence, 0, static_cast<uint8_t>(payload.size()), 0};
    frame.insert(frame.end(), payload.begin(), payload.end());
    frame.push_back(static_cast<uint8_t>(std::accumulate(frame.begin() + 1, frame.end(), 0u)));
    return frame;
}

// What a program killed in the middle of a write leaves: its last block reached the
// projector, whose acknowledgement waits in the IN pipe for a reader that never comes.
void WriteAndDie(sim::Projector& projector, uint8_t sequence, uint8_t fill) {
    // A write block command (34 25) carrying 56 fill bytes, the same shape as the blocks the link
    // writes.
    std::vector<uint8_t> payload{0x34, 0x25};
    payload.resize(2 + 56, fill);
    const std::vector<uint8_t> block = Frame(0x02, sequence, payload);
    uint32_t done = 0;
    // Sent on the device's own transfer call, not through lnk, so lnk's sequence counter does not
    // move and no reader takes the answer.
    ASSERT_EQ(
        projector.Device()->Transfer(0, 0x01, false, const_cast<uint8_t*>(block.data()),
                                     static_cast<uint32_t>(block.size()), &done, nullptr, 1000),
        0u);
}

TEST_F(CommandsTest, AnswersOfADeadProgramAreReadPastNeverTakenForTheCurrentCommand) {
    sim::Projector& projector = OpenAttached(InBootloader());
    ASSERT_EQ(lnk::SetFlashRange(0x010000, 112), 0u);
    // Two dead programs, each with a block whose answer nobody read; their sequence
    // numbers are anything but the next one of this program.
    WriteAndDie(projector, static_cast<uint8_t>(lnk::SequenceCounter() + 100), 0x11);
    WriteAndDie(projector, static_cast<uint8_t>(lnk::SequenceCounter() + 7), 0x22);
    // Each of the first reads must skip the stale answers still waiting ahead of its own.
    EXPECT_EQ(lnk::ReadStatus(), lnk::kBootloaderReady);
    EXPECT_EQ(lnk::ReadFlashType(), 0x00010000u | sim::kChip2MbBoot);
    EXPECT_EQ(lnk::SectorStart(35), 0x200000u);
    // Everything after stays in step: an erase, a range, a block, the projector's sum.
    ASSERT_EQ(lnk::EraseSector(0x020000), 0u);
    ASSERT_EQ(lnk::SetFlashRange(0x020000, 56), 0u);
    std::vector<uint8_t> data(56);
    std::iota(data.begin(), data.end(), uint8_t{1});
    // Starts as NotSent so the check below proves the call set it.
    lnk::BlockOutcome outcome = lnk::BlockOutcome::NotSent;
    EXPECT_EQ(lnk::WriteFlashBlock(data.data(), 56, outcome), 0u);
    EXPECT_EQ(outcome, lnk::BlockOutcome::Acknowledged);
    EXPECT_EQ(lnk::ReadFlashChecksum(), std::accumulate(data.begin(), data.end(), 0u));
    EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(CommandsTest, AnAnswerWithAnotherSequenceNumberIsNotTheAnswer) {
    const std::shared_ptr<ScriptedDevice> device = AttachScripted();
    ASSERT_TRUE(device);
    // The number the next command will carry; answers are matched on it.
    const uint8_t next = static_cast<uint8_t>(lnk::SequenceCounter() + 1);
    // A stale status answer saying "bootloader ready", then the real one.
    device->QueueAnswer(Frame(0x04, static_cast<uint8_t>(next - 1), {0x34, 0x00, 0x02, 0x80, 0}),
                        true);
    device->QueueAnswer(Frame(0x04, next, {0x34, 0x00, 0x02, 0x00, 0x08}), true);
    // The matching answer's last two bytes 00 08 give 0x0008, which the test expects to equal
    // kApplicationReady.
    EXPECT_EQ(lnk::ReadStatus(), lnk::kApplicationReady);
    // Only stale answers: none is taken, and the read ends with no answer.
    for (int i = 0; i < lnk::kStaleAnswerLimit + 1; ++i) {
        device->QueueAnswer(Frame(0x04, 0x77, {0x34, 0x00, 0x02, 0x80, 0}), true);
    }
    EXPECT_EQ(lnk::ReadStatus(), 0);
}

// Covers the outcomes of one block: answered and checked (Acknowledged), answered with a bad check
// or not answered (Unconfirmed, since the block may have been written either way), and refused
// before sending (NotSent).
TEST_F(CommandsTest, BlockOutcomeTellsASentBlockFromARefusedOrBrokenOne) {
    using lnk::BlockOutcome;
    sim::Projector& projector = OpenAttached(InBootloader());
    ASSERT_EQ(lnk::SetFlashRange(0x010000, 56), 0u);
    const std::vector<uint8_t> data(56, 0x5A);
    BlockOutcome outcome = BlockOutcome::NotSent;
    EXPECT_EQ(lnk::WriteFlashBlock(data.data(), 56, outcome), 0u);
    EXPECT_EQ(outcome, BlockOutcome::Acknowledged);

    sim::Faults faults;
    faults.corruptChecksum = {sim::Command::WriteFlashBlock, 0, 1};
    projector.SetFaults(faults);
    // The status stays 0 here, so only the outcome shows the bad check.
    EXPECT_EQ(lnk::WriteFlashBlock(data.data(), 56, outcome), 0u)
        << "an answer that fails its check still leaves status 0";
    EXPECT_EQ(outcome, BlockOutcome::Unconfirmed);

    faults = {};
    faults.loseAnswer = {sim::Command::WriteFlashBlock, 0, 1};
    projector.SetFaults(faults);
    EXPECT_NE(lnk::WriteFlashBlock(data.data(), 56, outcome), 0u);
    EXPECT_EQ(outcome, BlockOutcome::Unconfirmed) << "written, its answer lost";

    // Another packet transaction in progress: the block is refused with 0, unsent.
    faults = {};
    // Holding the other thread's address command for 2 s keeps its packet transaction open long
    // enough for the block below to be tried while PacketBusy() is true.
    faults.delayMs = 2000;
    faults.delayCommand = sim::Command::SetAddress;
    projector.SetFaults(faults);
    std::thread other([] { lnk::SetFlashRange(0x020000, 56); });
    ASSERT_TRUE(WaitUntil([] { return lnk::PacketBusy(); }));
    const size_t blocksBefore = Logged(projector, sim::Command::WriteFlashBlock).size();
    EXPECT_EQ(lnk::WriteFlashBlock(data.data(), 56, outcome), 0u);
    EXPECT_EQ(outcome, BlockOutcome::NotSent);
    other.join();
    // An unchanged count shows the refused block was never sent.
    EXPECT_EQ(Logged(projector, sim::Command::WriteFlashBlock).size(), blocksBefore);
}

TEST_F(CommandsTest, OversizedBlocksAndPacketsAreRefusedUnsent) {
    sim::Projector& projector = OpenAttached(InBootloader());
    projector.ClearCommandLog();
    const uint8_t before = lnk::SequenceCounter();
    std::vector<uint8_t> data(254, 0);
    // A 254-byte block makes a payload of 2 + 254 = 256 bytes, one more than the 255 that the
    // largest allowed block (253) reaches.
    EXPECT_EQ(lnk::WriteFlashBlock(data.data(), 254), drv::kInvalidParameter);

    std::array<uint8_t, 64> answer{};
    std::vector<uint8_t> big(6 + 256, 0);
    big[3] = 0x00;
    big[4] = 0x01;  // N = 256
    EXPECT_EQ(lnk::SendPacket(big, answer), drv::kInvalidParameter);
    // Its length field says 5, so the frame needs 5 header bytes, 5 payload bytes and a checksum,
    // 11 in all, but holds 7.
    std::vector<uint8_t> shortBuffer{0x02, 0, 0, 0x05, 0x00, 0x34, 0x29};  // room for 11
    EXPECT_EQ(lnk::SendPacket(shortBuffer, answer), drv::kInvalidParameter);

    std::string longText;
    // 64 hex bytes of text, refused.
    for (int i = 0; i < 64; ++i) {
        longText += "00 ";
    }
    EXPECT_EQ(lnk::SendHexCommand(longText, answer), drv::kInvalidParameter);
    // Length 0x3B = 59 puts the checksum at index 5 + 59 = 64, the 65th byte.
    EXPECT_EQ(lnk::SendHexCommand("04 01 00 3b 00 34 00", answer), drv::kInvalidParameter)
        << "a length field that puts the checksum past 64 bytes";
    // None of the refusals reached the projector or left a sequence number used or a busy flag
    // set.
    EXPECT_EQ(lnk::SequenceCounter(), before);
    EXPECT_TRUE(projector.CommandLog().empty());
    EXPECT_FALSE(lnk::HexCommandBusy());
    EXPECT_FALSE(lnk::PacketBusy());

    // The largest allowed block still goes out whole (the projector itself reads no more
    // than one 64-byte packet and lets it pass unanswered).
    std::vector<uint8_t> full(253, 0xF0);
    // The return value is ignored because the projector does not answer this block; only the size
    // of what it received is checked.
    lnk::WriteFlashBlock(full.data(), 253);
    ASSERT_EQ(projector.CommandLog().size(), 1u);
    // 261 = 5 header bytes + 2 command bytes + 253 data bytes + 1 checksum byte.
    EXPECT_EQ(projector.CommandLog()[0].raw.size(), 261u);
}

TEST_F(CommandsTest, IdentityQueriesDecodeTheirAnswers) {
    sim::ProjectorConfig config;
    config.information.release = {7, 3, 1, 2};
    config.information.configuration = {5, 0xFE, 3, 9};
    config.information.version = {2, 0, 0x10, 7};
    config.information.unitLife = 0x01020304;
    config.information.logoAddress = 0xFE380000;
    config.information.width = 1280;
    config.information.height = 800;
    sim::Projector& projector = OpenAttached(config);

    uint32_t width = 0;
    uint32_t height = 0;
    EXPECT_EQ(lnk::ReadResolution(width, height), 0u);
    EXPECT_EQ(width, 1280u);
    EXPECT_EQ(height, 800u);
    lnk::InfoRecord record{};
    EXPECT_EQ(lnk::ReadReleaseDate(record), 0u);
    EXPECT_EQ(record, (lnk::InfoRecord{7, 3, 1, 2}));
    EXPECT_EQ(lnk::ReadConfig(record), 0u);
    EXPECT_EQ(record, (lnk::InfoRecord{5, 0xFE, 3, 9}));
    projector.ClearCommandLog();
    EXPECT_EQ(lnk::ReadVersion(record), 0u);
    // The version is read with four queries, one per field, and the check above only holds the
    // four values together.
    EXPECT_EQ(record, (lnk::InfoRecord{2, 5, 0x10, 7})) << "the second query asks for 0x6B";
    const auto log = projector.CommandLog();
    // The four version queries differ only in their last payload byte, 0x6A to 0x6D.
    ASSERT_EQ(log.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Payload(log[i].raw),
                  (std::vector<uint8_t>{0x34, 0x05, 0x02, 0x02, static_cast<uint8_t>(0x6A + i)}));
    }
    uint32_t life = 0;
    EXPECT_EQ(lnk::ReadUnitLife(life), 0u);
    EXPECT_EQ(life, 0x01020304u);
    uint32_t logo = 0;
    EXPECT_EQ(lnk::ReadLogoAddress(logo), 0u);
    EXPECT_EQ(logo, 0xFE380000u);
    EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(CommandsTest, BadChecksumsGiveLengthZeroAndTheDefaults) {
    sim::Projector& projector = OpenAttached();
    sim::Faults faults;
    // Every answer's checksum is corrupted, for every command, for the whole test.
    faults.corruptChecksum = {std::nullopt, 0, sim::kForever};
    projector.SetFaults(faults);

    std::array<uint8_t, 64> answer;
    answer.fill(0x77);
    EXPECT_EQ(lnk::SendHexCommand(lnk::kReadStatusText, answer), 0u);
    // A failed check leaves the answer length bytes (3 and 4) at zero and the rest of the caller's
    // buffer untouched.
    EXPECT_EQ(answer[3], 0);
    EXPECT_EQ(answer[4], 0);
    EXPECT_EQ(answer[0], 0x77) << "nothing else is copied";
    EXPECT_EQ(lnk::ReadStatus(), 0);

    uint32_t life = 1;
    EXPECT_EQ(lnk::ReadUnitLife(life), 0u);
    // A read that fails its check still returns 0 and puts fixed defaults in the out values: 999
    // for unit life, 0xDEADBEEF for the logo address, zeros for the records; the resolution keeps
    // whatever the caller passed in.
    EXPECT_EQ(life, 999u);
    uint32_t logo = 1;
    EXPECT_EQ(lnk::ReadLogoAddress(logo), 0u);
    EXPECT_EQ(logo, 0xDEADBEEFu);
    uint32_t width = 1024;
    uint32_t height = 768;
    EXPECT_EQ(lnk::ReadResolution(width, height), 0u);
    EXPECT_EQ(width, 1024u) << "kept without a valid answer";
    EXPECT_EQ(height, 768u);
    lnk::InfoRecord record{9, 9, 9, 9};
    EXPECT_EQ(lnk::ReadReleaseDate(record), 0u);
    EXPECT_EQ(record, (lnk::InfoRecord{0, 0, 0, 0}));
    EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(CommandsTest, InformationKeepsOnlyWhatWasAnswered) {
    sim::ProjectorConfig config;
    config.information.unitLife = 0x01020304;
    config.information.width = 1280;
    config.information.height = 800;
    sim::Projector& projector = OpenAttached(config);
    // Fields not set in the config come from the simulator's defaults, and each is checked as
    // read.
    const lnk::Information all = lnk::QueryInformation();
    EXPECT_EQ(all.config, (lnk::InfoRecord{1, 2, 3, 0}));
    EXPECT_EQ(all.version, (lnk::InfoRecord{2, 1, 0, 7}));
    EXPECT_EQ(all.release, (lnk::InfoRecord{7, 3, 1, 2}));
    EXPECT_EQ(all.logoAddress, 0xFE380000u);
    EXPECT_EQ(all.unitLife, 0x01020304u);
    EXPECT_EQ(all.resolution, (lnk::Resolution{1280, 800}));

    // Answers cut to "34 05" pass every check of the frame but carry no value: unknown,
    // where the single queries give zeros with a status of 0.
    sim::Faults faults;
    faults.shortenAnswer = {std::nullopt, 0, sim::kForever};
    projector.SetFaults(faults);
    const lnk::Information cut = lnk::QueryInformation();
    // Each field converts to false when unknown, so this checks that every one of them is unknown.
    EXPECT_FALSE(cut.config || cut.version || cut.release || cut.logoAddress || cut.unitLife ||
                 cut.resolution);
    lnk::InfoRecord record{9, 9, 9, 9};
    EXPECT_EQ(lnk::ReadReleaseDate(record), 0u);
    EXPECT_EQ(record, (lnk::InfoRecord{0, 0, 0, 0}));

    // A failed logo address transaction leaves the unit life unasked.
    faults = {};
    faults.ignore = {sim::Command::ReadLogoAddress, 0, sim::kForever};
    projector.SetFaults(faults);
    projector.ClearCommandLog();
    const lnk::Information noLogo = lnk::QueryInformation();
    // The logo address is asked before the unit life, and a failed logo transaction ends the query
    // there, yet the release read earlier is kept.
    EXPECT_FALSE(noLogo.logoAddress || noLogo.unitLife);
    EXPECT_EQ(noLogo.release, (lnk::InfoRecord{7, 3, 1, 2}));
    EXPECT_TRUE(Logged(projector, sim::Command::ReadUnitLife).empty());
}

TEST_F(CommandsTest, NoAnswerTimesOutAfterThirtySeconds) {
    sim::Projector& projector = OpenAttached();
    sim::Faults faults;
    // The projector ignores every command, so each read runs its full timeout.
    faults.ignore = {std::nullopt, 0, sim::kForever};
    projector.SetFaults(faults);

    std::array<uint8_t, 64> answer{};
    uint64_t start = plat::NowMs();
    EXPECT_EQ(lnk::SendHexCommand(lnk::kReadStatusText, answer), drv::kTimeout);
    EXPECT_GE(plat::NowMs() - start, 30000u);
    // A hex command reports the timeout only through its status.
    EXPECT_TRUE(boxes_.Boxes().empty()) << "the hex transaction shows nothing";

    start = plat::NowMs();
    uint32_t life = 0;
    EXPECT_EQ(lnk::ReadUnitLife(life), drv::kTimeout);
    EXPECT_GE(plat::NowMs() - start, 30000u);
    // The packet read leaves the unit life at its default and shows the read failure box.
    EXPECT_EQ(life, 999u);
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "USB readPipe");
    EXPECT_EQ(boxes_.Boxes()[0].caption, "No bytes read");
}

TEST_F(CommandsTest, UnplugDuringTheReadGivesDeviceNotFoundQuietly) {
    sim::Projector& projector = OpenAttached();
    sim::Faults faults;
    // A 20 s delay on answers keeps the read waiting long enough to unplug during it.
    faults.delayMs = 20000;
    projector.SetFaults(faults);
    std::atomic<uint32_t> status{1};
    std::array<uint8_t, 64> answer{};
    std::thread reader([&] { status = lnk::SendHexCommand(lnk::kReadStatusText, answer); });
    // Unplugged once the command's write has ended and its read waits: an unplug while
    // the write runs is the write's failure, with its box.
    ASSERT_TRUE(WaitUntil([&] { return projector.ReadsWaiting() > 0; }));
    projector.Unplug();
    reader.join();
    // An unplug during the read gives kDeviceNotFound with no box, and attached goes false.
    EXPECT_EQ(status, drv::kDeviceNotFound);
    EXPECT_TRUE(boxes_.Boxes().empty());
    EXPECT_TRUE(WaitUntil([] { return !lnk::attached.load(); }));

    // The next write finds no device and says so.
    EXPECT_EQ(lnk::SendHexCommand(lnk::kReadStatusText, answer), drv::kDeviceNotFound);
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "USB WritePipe");
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Err:02000000F");
}

TEST_F(CommandsTest, EraseWhileUnpluggedWaitsTenAttempts) {
    // The link is opened with no device plugged, so the erase never finds one.
    WriteUsbFile(kOneProjector);
    ASSERT_TRUE(lnk::myUSBopen());
    const uint64_t start = plat::NowMs();
    EXPECT_EQ(lnk::EraseSector(0x10000), drv::kDeviceNotFound);
    // The erase keeps trying for at least ten seconds before giving up with kDeviceNotFound.
    EXPECT_GE(plat::NowMs() - start, 10000u);
    EXPECT_TRUE(boxes_.Boxes().empty()) << "nothing was sent";
}

TEST_F(CommandsTest, FailingEraseRetriesAndReturnsTheLastStatus) {
    sim::Projector& projector = OpenAttached(InBootloader());
    sim::Faults faults;
    faults.failingErase = sim::FailingErase{4, sim::EraseFailure::NoAnswer, 2};
    projector.SetFaults(faults);
    EXPECT_EQ(lnk::EraseSector(0x010000), 0u) << "the third attempt works";
    // Three erase commands and three address commands: each attempt sends the address again before
    // its erase.
    EXPECT_EQ(Logged(projector, sim::Command::EraseSector).size(), 3u);
    EXPECT_EQ(Logged(projector, sim::Command::SetAddress).size(), 3u);
}

TEST_F(CommandsTest, AddressThatNeverArrivedStopsTheEraseOrTheRangeThatNeedsIt) {
    // The projector keeps its previous address when an address command does not reach it:
    // an erase sent then would wipe the sector at the previous address (here sector 0),
    // and data would go where the previous address pointed.
    sim::Projector& projector = OpenAttached(InBootloader());
    sim::Faults faults;
    faults.ignore = {sim::Command::SetAddress, 0, 1};
    projector.SetFaults(faults);
    // The first address command is ignored, so that attempt sends no erase; the next attempt sends
    // both, which is why only one erase is logged and only sector 4 is wiped.
    EXPECT_EQ(lnk::EraseSector(0x010000), 0u) << "the second attempt works";
    EXPECT_EQ(projector.ErasedSectors(), std::vector<size_t>{4}) << "only the sector asked for";
    EXPECT_EQ(Logged(projector, sim::Command::EraseSector).size(), 1u);

    // The same ignore fault is set again so it applies to this range's address command.
    projector.SetFaults(faults);
    projector.ClearCommandLog();
    EXPECT_NE(lnk::SetFlashRange(0x010000, 56), 0u);
    // The size command is not sent once the address has failed.
    EXPECT_TRUE(Logged(projector, sim::Command::SetSize).empty()) << "no size without address";

    // A size whose answer failed its check may never have arrived: the projector would
    // then sum its previous range.
    sim::Faults lostSize;
    lostSize.corruptChecksum = {sim::Command::SetSize, 0, 1};
    projector.SetFaults(lostSize);
    // The first range fails because its size answer fails the check; the retry works once that
    // one-shot fault is spent.
    EXPECT_NE(lnk::SetFlashRange(0x010000, 56), 0u);
    EXPECT_EQ(lnk::SetFlashRange(0x010000, 56), 0u) << "the next size is answered";
}

TEST_F(CommandsTest, ChecksumAgainstANeverReadyBootloader) {
    sim::Projector& projector = OpenAttached(InBootloader());
    sim::Faults faults;
    faults.statusNeverReady = true;
    projector.SetFaults(faults);
    projector.ClearCommandLog();
    // A bootloader that never reports ready gives 0xFFFFFFFF after 11 status reads, without the
    // checksum command ever being sent, and shows one box.
    EXPECT_EQ(lnk::ReadFlashChecksum(), 0xFFFFFFFFu);
    EXPECT_EQ(Logged(projector, sim::Command::ReadStatus).size(), 11u);
    EXPECT_TRUE(Logged(projector, sim::Command::ReadFlashChecksum).empty());
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "Bootloader not ready!");
    EXPECT_EQ(boxes_.Boxes()[0].caption, "BL status");
}

// The three ways a row's answer goes wrong; the switch below maps each to the Faults field ignore,
// corruptChecksum or shortenAnswer.
enum class AnswerFault { Ignored, FailsItsCheck, Shortened };

struct ChecksumFaultRow {
    const char* name;
    sim::Command command;
    AnswerFault fault;
};

TEST_F(CommandsTest, ChecksumWithoutItsOwnRunOrAnswerIsAFailureNotAStaleOrZeroSum) {
    const ChecksumFaultRow rows[] = {
        {"the run's start never arrives (the last run's sum would be read)",
         sim::Command::StartChecksum, AnswerFault::Ignored},
        {"the run's start is answered badly", sim::Command::StartChecksum,
         AnswerFault::FailsItsCheck},
        {"the sum's answer never comes (it would read as 0)", sim::Command::ReadFlashChecksum,
         AnswerFault::Ignored},
        {"the sum's answer fails its check", sim::Command::ReadFlashChecksum,
         AnswerFault::FailsItsCheck},
        {"the sum's answer is valid but too short to carry the sum",
         sim::Command::ReadFlashChecksum, AnswerFault::Shortened},
    };
    sim::Projector& projector = OpenAttached(InBootloader());
    const std::vector<uint8_t> data(56, 0x11);
    ASSERT_EQ(lnk::EraseSector(0x010000), 0u);
    ASSERT_EQ(lnk::SetFlashRange(0x010000, 56), 0u);
    ASSERT_EQ(lnk::WriteFlashBlock(data.data(), 56), 0u);
    // A real first run gives 56 * 0x11 = 952, so a stale sum from this run, or a zero, would
    // differ from kChecksumFailed in every row below.
    ASSERT_EQ(lnk::ReadFlashChecksum(), 56u * 0x11) << "a first run";
    for (const ChecksumFaultRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh Faults for each row, so the previous row's fault does not carry over.
        sim::Faults faults;
        const sim::CommandFault fault{row.command, 0, 1};
        switch (row.fault) {
            case AnswerFault::Ignored:
                faults.ignore = fault;
                break;
            case AnswerFault::FailsItsCheck:
                faults.corruptChecksum = fault;
                break;
            case AnswerFault::Shortened:
                faults.shortenAnswer = fault;
                break;
        }
        projector.SetFaults(faults);
        EXPECT_EQ(lnk::ReadFlashChecksum(), lnk::kChecksumFailed);
    }
}

TEST_F(CommandsTest, ATransactionInProgressRefusesItsOwnKindOnly) {
    sim::Projector& projector = OpenAttached();
    sim::Faults faults;
    // Holding the status answer for 3 s keeps the hex transaction busy while the calls below run.
    faults.delayMs = 3000;
    faults.delayCommand = sim::Command::ReadStatus;
    projector.SetFaults(faults);
    std::atomic<uint16_t> word{0};
    std::thread slow([&word] { word = lnk::ReadStatus(); });
    ASSERT_TRUE(WaitUntil([] { return lnk::HexCommandBusy(); }));

    std::array<uint8_t, 64> answer;
    answer.fill(0x42);
    // A second hex command during the first is refused: it returns 0 and leaves the answer buffer
    // as filled.
    EXPECT_EQ(lnk::SendHexCommand(lnk::kReadStatusText, answer), 0u);
    EXPECT_EQ(answer[3], 0x42) << "the answer is not touched";
    // A packet may overlap a hex command; each takes its own answer.
    uint32_t life = 0;
    // A packet command is not refused while a hex command is in progress.
    EXPECT_EQ(lnk::ReadUnitLife(life), 0u);
    EXPECT_EQ(life, sim::Information{}.unitLife);
    slow.join();
    EXPECT_EQ(word.load(), lnk::kApplicationReady);
    // One status command logged: the refused one was never sent.
    EXPECT_EQ(Logged(projector, sim::Command::ReadStatus).size(), 1u);
    EXPECT_EQ(Logged(projector, sim::Command::ReadUnitLife).size(), 1u);
}

TEST_F(CommandsTest, StatusDecodesTheLastTwoPayloadBytesHighFirst) {
    const std::shared_ptr<ScriptedDevice> device = AttachScripted();
    ASSERT_TRUE(device);
    // Every answer here carries sequence number 0.
    const auto frame = [](std::vector<uint8_t> payload) { return Frame(0x04, 0, payload); };
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
        uint16_t word;
    };
    // Only payloads of 4 or 5 bytes give a word, read from the last two bytes high first (12 34
    // gives 0x1234); shorter or longer payloads give 0.
    const Case cases[] = {
        {"length 5", {0x34, 0x00, 0x02, 0x80, 0x00}, 0x8000},
        {"length 4", {0x34, 0x00, 0x12, 0x34}, 0x1234},
        {"length 3", {0x34, 0x80, 0x00}, 0},
        {"length 6", {0x34, 0x00, 0x02, 0x00, 0x80, 0x00}, 0},
    };
    for (const Case& c : cases) {
        device->QueueAnswer(frame(c.payload));
        EXPECT_EQ(lnk::ReadStatus(), c.word) << c.name;
    }
    // An empty answer makes ReadUnitLife fail its read: it still returns 0, and the only box shown
    // in the whole test is the read failure's.
    device->QueueAnswer({});  // a read of no bytes
    uint32_t life = 0;
    EXPECT_EQ(lnk::ReadUnitLife(life), 0u);
    EXPECT_EQ(boxes_.Texts(), (std::vector<std::string>{"USB readPipe"}));
}

}  // namespace
}  // namespace linktest
