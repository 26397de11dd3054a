// The projector's behaviour behind its pipes, driven packet by packet without a bus.
#include <gtest/gtest.h>

#include <numeric>

#include "domain/firmware/SampleImage.h"
#include "platform/clock/Clock.h"
#include "sim/Model.h"
#include "tests/sim/HostSide.h"

namespace {

using Bytes = std::vector<uint8_t>;
using sim::Command;
using sim::Mode;
using namespace simtest;

class FastClock : public ::testing::Environment {
  public:
    void SetUp() override { plat::SetClockSpeed(100.0); }
};
const auto* const kFastClock = ::testing::AddGlobalTestEnvironment(new FastClock);

// Builds a config that starts in `mode` with erased flash fill, so flash the test never loads
// reads back as 0xFF (see the read past the loaded zeros in EraseTakesTheSectorHoldingTheAddress).
sim::ProjectorConfig InMode(Mode mode) {
    sim::ProjectorConfig config;
    config.startMode = mode;
    config.flash.fill = sim::FlashFill::Erased;
    return config;
}

// Sends one packet and keeps only the answer. The rest of the reaction (leave, comeBackIn, awayMs,
// answerDelayMs) is dropped, and the result is empty when the model stays silent.
std::optional<Bytes> Answer(sim::Model& model, const Bytes& packet) {
    return model.Receive(packet).answer;
}

// Returns 0xFFFF when no answer comes. That value is none of 0x0000, 0x0008 or 0x8000, so a silent
// model fails every status expectation instead of passing as "not ready".
uint16_t Status(sim::Model& model) {
    const auto answer = Answer(model, StatusQuery());
    return answer ? StatusWordOf(*answer) : 0xFFFF;
}

TEST(Model, StatusWordOfEachMode) {
    // Same application mode, but with the product id set to kModel7616. That alone turns the
    // status word from 0x0008 into 0x0000.
    sim::ProjectorConfig model7616 = InMode(Mode::Application);
    model7616.identity.productId = sim::kModel7616;
    const struct {
        const char* name;
        sim::ProjectorConfig config;
        uint16_t status;
    } cases[] = {
        {"application", InMode(Mode::Application), 0x0008},
        {"application of the 0x7616 model", model7616, 0x0000},
        {"bootloader", InMode(Mode::Bootloader), 0x8000},
    };
    for (const auto& c : cases) {
        sim::Model model(c.config);
        // The argument is a sequence byte; every mode must return it at byte 1 of the answer.
        const auto answer = Answer(model, StatusQuery(0x42));
        ASSERT_TRUE(answer) << c.name;
        EXPECT_TRUE(ChecksumValid(*answer)) << c.name;
        EXPECT_EQ(answer->at(1), 0x42) << c.name << ": the sequence is echoed";
        // Bytes 3 and 4 are read as a little-endian length of 5. The whole answer must still be 11
        // bytes.
        EXPECT_EQ(answer->at(3) | answer->at(4) << 8, 5) << c.name;
        EXPECT_EQ(answer->size(), 11u) << c.name;
        EXPECT_EQ(StatusWordOf(*answer), c.status) << c.name;
    }
}

TEST(Model, IdentityAnswersLandWhereTheHostReadsThem) {
    sim::ProjectorConfig config = InMode(Mode::Application);
    config.information.release = {7, 3, 1, 2};
    config.information.configuration = {4, 5, 6, 7};
    config.information.version = {1, 99, 3, 250};
    config.information.unitLife = 0x01020304;
    config.information.logoAddress = 0xFE380000;
    config.information.width = 1280;
    config.information.height = 800;
    sim::Model model(config);

    // Returns bytes 7..10 of the answer to one parameter query. This is where the host reads
    // four-byte identity fields.
    auto at7 = [&](uint8_t parameter) {
        const auto a = Answer(model, Parameter(parameter));
        EXPECT_TRUE(a && ChecksumValid(*a)) << std::hex << int{parameter};
        return a ? Bytes(a->begin() + 7, a->begin() + 11) : Bytes{};
    };
    EXPECT_EQ(at7(0x71), (Bytes{7, 3, 1, 2}));
    EXPECT_EQ(at7(0x6B), (Bytes{4, 5, 6, 7}));
    // Version byte i is byte 7 of query i; the second query shares parameter 0x6B.
    EXPECT_EQ((Bytes{at7(0x6A)[0], at7(0x6B)[0], at7(0x6C)[0], at7(0x6D)[0]}),
              (Bytes{1, 4, 3, 250}));
    // Le32At reads a little-endian 32-bit value at byte 7. Parameter 0x66 must carry unitLife and
    // parameter 0x90 must carry logoAddress, exactly as configured above.
    EXPECT_EQ(Le32At(*Answer(model, Parameter(0x66)), 7), 0x01020304u);
    EXPECT_EQ(Le32At(*Answer(model, Parameter(0x90)), 7), 0xFE380000u);
    const auto resolution = *Answer(model, Resolution());
    // Width is little-endian in bytes 7-8 and height in bytes 9-10. So 1280 arrives as 0x00, 0x05
    // and 800 as 0x20, 0x03.
    EXPECT_EQ(resolution[7] | resolution[8] << 8, 1280);
    EXPECT_EQ(resolution[9] | resolution[10] << 8, 800);

    // SetInformation replaces the whole block on a running model. The very next query must answer
    // with the new unitLife, not with the value from construction.
    sim::Information information;
    information.unitLife = 7;
    model.SetInformation(information);
    EXPECT_EQ(Le32At(*Answer(model, Parameter(0x66)), 7), 7u);
}

// A projector reports the release of the firmware in its flash, found through the flash
// table of its model's layout; the configured release stands in while the flash holds no
// image that passes the check.
TEST(Model, ReleaseIsThatOfTheFirmwareInTheFlash) {
    const Bytes configured = {7, 3, 1, 2};
    const Bytes imageRelease = {9, 2, 3, 1};
    // Builds a 0x8000-byte sample image carrying imageRelease. `layout2` selects the flash-table
    // layout of the 0x7616 model.
    auto image = [&](bool layout2) {
        firmware::SampleImageSpec spec;
        spec.size = 0x8000;
        std::copy(imageRelease.begin(), imageRelease.end(), spec.release);
        spec.model7616 = layout2;
        return firmware::MakeSampleImage(spec);
    };
    Bytes tableErased = image(false);
    // Overwrites 0x4000..0x5FFF of an otherwise good layout-1 image with 0xFF. The image then
    // fails the check and the configured release must show again.
    std::fill(tableErased.begin() + 0x4000, tableErased.begin() + 0x6000, uint8_t{0xFF});
    const struct {
        const char* name;
        bool model7616;
        Bytes flash;  // loaded at offset 0 of an erased chip
        Bytes release;
    } cases[] = {
        {"erased flash", false, {}, configured},
        {"a layout-1 image", false, image(false), imageRelease},
        {"a layout-2 image on the 0x7616 model", true, image(true), imageRelease},
        {"a layout-2 image on another model", false, image(true), configured},
        {"a layout-1 image on the 0x7616 model", true, image(false), configured},
        {"an image whose flash table was erased", false, tableErased, configured},
    };
    for (const auto& c : cases) {
        sim::ProjectorConfig config = InMode(Mode::Application);
        // Every case configures the same release. It is the expected answer whenever no image in
        // the flash passes.
        config.information.release = {7, 3, 1, 2};
        if (c.model7616) {
            config.identity.productId = sim::kModel7616;
        }
        sim::Model model(config);
        // An empty `flash` loads nothing, so the "erased flash" case keeps the whole chip at 0xFF
        // from InMode.
        model.LoadFlash(0, c.flash);
        const auto answer = Answer(model, Parameter(0x71));
        ASSERT_TRUE(answer && ChecksumValid(*answer)) << c.name;
        EXPECT_EQ(Bytes(answer->begin() + 7, answer->begin() + 11), c.release) << c.name;
    }
}

TEST(Model, FlashIdentificationWords) {
    sim::ProjectorConfig config = InMode(Mode::Bootloader);
    config.flash.chip = sim::kChip4MbBoot;
    config.flash.firstWord = 0x00C2;
    sim::Model model(config);
    // Query 0x0C must echo the configured firstWord. Query 0x0D must give the word the model holds
    // for kChip4MbBoot.
    EXPECT_EQ(Word13(*Answer(model, FlashWord(0x0C))), 0x00C2);
    EXPECT_EQ(Word13(*Answer(model, FlashWord(0x0D))), 0x22A8);

    sim::Faults faults;
    faults.unsupportedChip = true;
    // With unsupportedChip set, the 0x0D word changes to 0x1234 on the same model without
    // rebuilding it.
    model.SetFaults(faults);
    EXPECT_EQ(Word13(*Answer(model, FlashWord(0x0D))), 0x1234);
}

TEST(Model, EachModeAnswersOnlyItsOwnCommands) {
    const struct {
        const char* name;
        Mode mode;
        Bytes packet;
        bool answered;
    } cases[] = {
        {"status in application", Mode::Application, StatusQuery(), true},
        {"status in bootloader", Mode::Bootloader, StatusQuery(), true},
        {"release in application", Mode::Application, Parameter(0x71), true},
        {"release in bootloader", Mode::Bootloader, Parameter(0x71), false},
        {"resolution in bootloader", Mode::Bootloader, Resolution(), false},
        {"flash type in application", Mode::Application, FlashWord(0x0D), false},
        {"erase in application", Mode::Application, Erase(), false},
        {"block in application", Mode::Application, Block({1, 2}), false},
        {"address in bootloader", Mode::Bootloader, SetAddress(0), true},
        {"enter in bootloader", Mode::Bootloader, EnterBootloader(), true},
        {"exit in bootloader: no answer", Mode::Bootloader, ExitBootloader(), false},
        {"exit in application", Mode::Application, ExitBootloader(), false},
        {"unknown parameter", Mode::Application, Parameter(0x55), false},
        {"broken checksum", Mode::Bootloader,
         [] {
             // Flips the lowest bit of the last byte of a valid status query. The model must then
             // refuse the packet as malformed and send nothing.
             auto p = StatusQuery();
             p.back() ^= 1;
             return p;
         }(),
         false},
    };
    for (const auto& c : cases) {
        sim::Model model(InMode(c.mode));
        const auto answer = Answer(model, c.packet);
        // Only presence is compared against the table. Any answer that does come must also carry a
        // valid checksum.
        EXPECT_EQ(answer.has_value(), c.answered) << c.name;
        if (answer) {
            EXPECT_TRUE(ChecksumValid(*answer)) << c.name;
        }
    }
}

TEST(Model, LogsEveryPacketDecoded) {
    sim::Model model(InMode(Mode::Bootloader));
    // Three packets in bootloader mode, one per log outcome: executed and answered, malformed, and
    // decoded but refused because release queries belong to the application.
    Answer(model, SetAddress(0x4000));
    Bytes broken = StatusQuery();
    broken.back() ^= 1;
    Answer(model, broken);
    Answer(model, Parameter(0x71));
    // Every packet gets a log entry, the malformed one included. `detail` holds the decoded text,
    // and `raw` holds the packet exactly as received.
    const auto log = model.CommandLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].command, Command::SetAddress);
    EXPECT_EQ(log[0].detail, "SetAddress 0x004000");
    EXPECT_EQ(log[0].raw, SetAddress(0x4000));
    EXPECT_EQ(log[0].mode, Mode::Bootloader);
    EXPECT_TRUE(log[0].executed && log[0].answered);
    EXPECT_EQ(log[1].name, "Malformed");
    EXPECT_EQ(log[1].detail, "bad checksum");
    EXPECT_FALSE(log[1].answered);
    EXPECT_EQ(log[2].command, Command::ReadReleaseDate);
    EXPECT_FALSE(log[2].executed);
    const auto counts = model.Counts();
    // commands counts all three packets. malformed and refused count one each, and only the
    // SetAddress produced an answer.
    EXPECT_EQ(counts.commands, 3u);
    EXPECT_EQ(counts.malformed, 1u);
    EXPECT_EQ(counts.refused, 1u);
    EXPECT_EQ(counts.answers, 1u);
}

// The flash sequence of a job: erase by address, set the range, stream blocks,
// then checksum the range.
class FlashJob : public ::testing::Test {
  protected:
    // Fills 0..0x1FFFF with zero bytes. Writes can only clear bits (see WritingWithoutErase...),
    // so any range the test forgets to erase reads back as zeros and shows the mistake.
    FlashJob() : model(InMode(Mode::Bootloader)) {
        const Bytes old(0x20000, 0x00);
        model.LoadFlash(0, old);  // every bit clear: nothing can be written unerased
    }

    // Erase works on the sector that holds the address from the SetAddress just before it. Both
    // packets must be answered.
    void EraseAt(uint32_t address) {
        ASSERT_TRUE(Answer(model, SetAddress(address)));
        ASSERT_TRUE(Answer(model, Erase()));
    }

    // Sets address and size, then streams blocks of `blockSize` bytes with a shorter last one. For
    // example, 1000 bytes in blocks of 56 gives 17 full blocks and one of 48.
    void WriteRange(uint32_t address, const Bytes& data, size_t blockSize = 56) {
        ASSERT_TRUE(Answer(model, SetAddress(address)));
        ASSERT_TRUE(Answer(model, SetSize(static_cast<uint32_t>(data.size()))));
        for (size_t at = 0; at < data.size(); at += blockSize) {
            const size_t n = std::min(blockSize, data.size() - at);
            ASSERT_TRUE(Answer(model, Block(Bytes(data.begin() + at, data.begin() + at + n))));
        }
    }

    // Starts the range checksum and expects the status to read ready (0x8000). It then reads the
    // 32-bit little-endian sum at byte 13 of the 0x00 flash-word answer.
    uint32_t DeviceChecksum() {
        EXPECT_TRUE(Answer(model, StartChecksum()));
        EXPECT_EQ(Status(model), 0x8000);
        return Le32At(*Answer(model, FlashWord(0x00)), 13);
    }

    sim::Model model;
};

TEST_F(FlashJob, ErasedAndWrittenRangeReadsBackWithItsSum) {
    Bytes data(1000);
    std::iota(data.begin(), data.end(), uint8_t{0});
    EraseAt(0x4000);  // sector 1 of the 2 MB chip: 0x4000 .. 0x5FFF
    WriteRange(0x4000, data);
    // The read-back must match because sector 1 was erased first. The bytes are 0..255 wrapping
    // around, since iota counts in uint8_t.
    EXPECT_EQ(model.ReadFlash(0x4000, 1000), data);
    EXPECT_EQ(model.ErasedSectors(), std::vector<size_t>{1});
    // The write position has advanced past all 1000 bytes from the start address, to 0x43E8.
    EXPECT_EQ(model.Range().writePosition, 0x4000u + 1000);
    // The device sum must equal the plain unsigned byte sum of the data written.
    EXPECT_EQ(DeviceChecksum(), std::accumulate(data.begin(), data.end(), 0u));
    EXPECT_EQ(model.Counts().blocksWritten, 18u);  // 17 × 56 + 48
}

TEST_F(FlashJob, EraseTakesTheSectorHoldingTheAddress) {
    EraseAt(0x11234);  // inside sector 4 (0x10000 .. 0x1FFFF)
    EXPECT_EQ(model.ErasedSectors(), std::vector<size_t>{4});
    // Both ends of sector 4 are erased to 0xFF. The byte just below it, at 0xFFFF, keeps the zero
    // loaded by the fixture.
    EXPECT_EQ(model.ReadFlash(0x10000, 1), Bytes{0xFF});
    EXPECT_EQ(model.ReadFlash(0x1FFFF, 1), Bytes{0xFF});
    EXPECT_EQ(model.ReadFlash(0xFFFF, 1), Bytes{0x00});
    EXPECT_EQ(model.ReadFlash(0x20000, 1), Bytes{0xFF});  // beyond the loaded zeros
}

TEST_F(FlashJob, WritingWithoutEraseKeepsClearedBitsAndTheSumShowsIt) {
    const Bytes data(56, 0xA5);
    WriteRange(0x8000, data);
    // Writing 0xA5 over unerased 0x00 leaves 0x00, because writes only clear bits. The checksum
    // therefore sums zeros and is 0.
    EXPECT_EQ(model.ReadFlash(0x8000, 56), Bytes(56, 0x00));
    EXPECT_EQ(DeviceChecksum(), 0u);
}

TEST_F(FlashJob, EraseBeyondTheChipIsReportedNotReady) {
    // 0x200000 lies past the end of the 2 MB chip. Nothing is erased and the status reads not
    // ready (0x0000).
    EraseAt(0x200000);
    EXPECT_TRUE(model.ErasedSectors().empty());
    EXPECT_EQ(Status(model), 0x0000);
    // A successful erase brings the status back to 0x8000, so the error does not stick.
    EraseAt(0x0);
    EXPECT_EQ(Status(model), 0x8000);
}

TEST_F(FlashJob, ChecksumRunKeepsTheStatusBusyForItsTime) {
    sim::ProjectorConfig config = InMode(Mode::Bootloader);
    // checksumBusyMs is in clock ms. With the clock at 100×, the 400 ms sleep below takes about 4
    // ms of real time.
    config.timing.checksumBusyMs = 300;
    // A separate model is used because the fixture's model is built with default timing.
    sim::Model slow(config);
    ASSERT_TRUE(Answer(slow, StartChecksum()));
    EXPECT_EQ(Status(slow), 0x0000);
    plat::Sleep(400);
    EXPECT_EQ(Status(slow), 0x8000);
}

TEST(Model, ModeSwitchesAskTheBusSideToLeaveAndReturn) {
    sim::Model model(InMode(Mode::Application));
    const auto enter = model.Receive(EnterBootloader());
    ASSERT_TRUE(enter.answer);
    EXPECT_TRUE(ChecksumValid(*enter.answer));
    // The answer is sent first, and only then does the model ask the bus side to detach. It
    // returns in bootloader mode after the default restartMs.
    EXPECT_EQ(enter.leave, sim::Leave::AfterAnswer);
    EXPECT_EQ(enter.comeBackIn, Mode::Bootloader);
    EXPECT_EQ(enter.awayMs, sim::Timing{}.restartMs);

    model.Attached(Mode::Bootloader);
    Answer(model, SetAddress(0x4000));
    // Attaching again in the same mode keeps the address set before. In
    // ModeSwitchesAskTheBusSideToLeaveAndReturn, the later application-then-bootloader pair resets
    // it to 0.
    model.Attached(Mode::Bootloader);  // a pulled cable keeps the range
    EXPECT_EQ(model.Range().address, 0x4000u);

    const auto exit = model.Receive(ExitBootloader());
    // ExitBootloader queues no answer, yet the model still asks to leave and come back in
    // application mode.
    EXPECT_FALSE(exit.answer);
    EXPECT_EQ(exit.leave, sim::Leave::AfterAnswer);
    EXPECT_EQ(exit.comeBackIn, Mode::Application);
    model.Attached(Mode::Application);
    model.Attached(Mode::Bootloader);  // a restart forgets it
    EXPECT_EQ(model.Range().address, 0u);
}

TEST(ModelFaults, AnswerFaultsCountSkipsAndMatches) {
    sim::Model model(InMode(Mode::Bootloader));
    sim::Faults faults;
    // The fields read as command, matches to skip, matches to swallow. Traced below: SetAddress
    // 0x10 passes, 0x20 and 0x30 vanish, 0x40 passes.
    faults.ignore = {Command::SetAddress, 1, 2};  // the 2nd and 3rd SetAddress vanish
    model.SetFaults(faults);
    EXPECT_TRUE(Answer(model, SetAddress(0x10)));
    EXPECT_FALSE(Answer(model, SetAddress(0x20)));
    EXPECT_TRUE(Answer(model, StatusQuery()));  // other commands are not counted
    EXPECT_FALSE(Answer(model, SetAddress(0x30)));
    EXPECT_TRUE(Answer(model, SetAddress(0x40)));
    // The swallowed SetAddress packets had no effect, so the range holds the last one that got
    // through.
    EXPECT_EQ(model.Range().address, 0x40u);
    // The count falls to 0 once both matches have been swallowed.
    EXPECT_EQ(model.CurrentFaults().ignore.count, 0u);
}

TEST(ModelFaults, IgnoredCommandHasNoEffectButALostAnswerDoes) {
    sim::Model model(InMode(Mode::Bootloader));
    sim::Faults faults;
    // The first SetAddress is swallowed without running. The first block runs, but its answer is
    // dropped.
    faults.ignore = {Command::SetAddress, 0, 1};
    faults.loseAnswer = {Command::WriteFlashBlock, 0, 1};
    model.SetFaults(faults);
    EXPECT_FALSE(Answer(model, SetAddress(0x100)));
    // An ignored command leaves the range untouched, so the address stays 0 instead of 0x100.
    EXPECT_EQ(model.Range().address, 0u);
    Answer(model, SetAddress(0x0));
    Answer(model, Erase());
    EXPECT_FALSE(Answer(model, Block({0x12})));  // written, acknowledgement lost
    // A lost answer still wrote the byte and moved the write position. The next block therefore
    // lands at offset 1.
    EXPECT_EQ(model.ReadFlash(0, 1), Bytes{0x12});
    EXPECT_TRUE(Answer(model, Block({0x34})));
    EXPECT_EQ(model.ReadFlash(1, 1), Bytes{0x34});
}

TEST(ModelFaults, CorruptedChecksumForever) {
    sim::Model model(InMode(Mode::Application));
    sim::Faults faults;
    // An empty command matches every command, and kForever keeps the fault active on every answer.
    faults.corruptChecksum = {std::nullopt, 0, sim::kForever};
    model.SetFaults(faults);
    for (int i = 0; i < 3; ++i) {
        const auto answer = Answer(model, StatusQuery());
        ASSERT_TRUE(answer);
        EXPECT_FALSE(ChecksumValid(*answer));
        EXPECT_EQ(StatusWordOf(*answer), 8);  // only the checksum is wrong
    }
}

TEST(ModelFaults, StatusNeverReady) {
    sim::Model model(InMode(Mode::Bootloader));
    // FaultsWith starts from default Faults and applies the lambda. Passing `{}` later clears all
    // faults.
    model.SetFaults(FaultsWith([](sim::Faults& f) { f.statusNeverReady = true; }));
    EXPECT_EQ(Status(model), 0x0000);
    model.SetFaults({});
    EXPECT_EQ(Status(model), 0x8000);
}

TEST(ModelFaults, FailingEraseLeavesTheSectorAndTellsTheHost) {
    const struct {
        const char* name;
        sim::EraseFailure how;
        bool answered;
        uint16_t statusAfter;
    } cases[] = {
        {"status not ready", sim::EraseFailure::StatusNotReady, true, 0x0000},
        {"no answer", sim::EraseFailure::NoAnswer, false, 0x8000},
    };
    for (const auto& c : cases) {
        sim::Model model(InMode(Mode::Bootloader));
        // A single zero byte at the start of sector 4 shows whether an erase really happened.
        model.LoadFlash(0x10000, Bytes{0x00});
        model.SetFaults(FaultsWith([&](sim::Faults& f) {
            // Sector 4, failing in the chosen way for the first two erase attempts.
            f.failingErase = sim::FailingErase{4, c.how, 2};
        }));
        Answer(model, SetAddress(0x10000));
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_EQ(Answer(model, Erase()).has_value(), c.answered) << c.name;
            // In the NoAnswer case the erase is silent, yet the status still reads ready. Only the
            // sector content shows the failure.
            EXPECT_EQ(Status(model), c.statusAfter) << c.name;
            EXPECT_EQ(model.ReadFlash(0x10000, 1), Bytes{0x00}) << c.name;
        }
        // The third attempt works and clears the error.
        EXPECT_TRUE(Answer(model, Erase())) << c.name;
        EXPECT_EQ(Status(model), 0x8000) << c.name;
        EXPECT_EQ(model.ReadFlash(0x10000, 1), Bytes{0xFF}) << c.name;
        EXPECT_EQ(model.ErasedSectors(), std::vector<size_t>{4}) << c.name;
    }
}

TEST(ModelFaults, DetachDuringWrite) {
    for (const bool written : {true, false}) {
        sim::Model model(InMode(Mode::Bootloader));
        Answer(model, SetAddress(0));
        Answer(model, Erase());
        model.SetFaults(FaultsWith([&](sim::Faults& f) {
            // The detach fires on the second block. `written` decides whether that block reaches
            // the flash, and the device stays away 1000 ms.
            f.detachDuringWrite = sim::DetachDuringWrite{2, written, 1000, false, std::nullopt};
        }));
        EXPECT_TRUE(Answer(model, Block({1})));
        const auto reaction = model.Receive(Block({2}));
        EXPECT_FALSE(reaction.answer);
        EXPECT_EQ(reaction.leave, sim::Leave::Now);
        EXPECT_EQ(reaction.comeBackIn, Mode::Bootloader);
        EXPECT_EQ(reaction.awayMs, 1000u);
        // Block 1 went to offset 0, so the second block belongs at offset 1. It holds 2 if written
        // and erased 0xFF if not, and the write position is 2 or 1 to match.
        EXPECT_EQ(model.ReadFlash(1, 1), Bytes{static_cast<uint8_t>(written ? 2 : 0xFF)});
        EXPECT_EQ(model.Range().writePosition, written ? 2u : 1u);
        EXPECT_FALSE(model.CurrentFaults().detachDuringWrite) << "fires once";
        // The fault fired once and is gone, so the next block is acknowledged again.
        EXPECT_TRUE(Answer(model, Block({3})));
    }
}

TEST(ModelFaults, SlowAnswersCarryTheirDelay) {
    sim::Model model(InMode(Mode::Bootloader));
    model.SetFaults(FaultsWith([](sim::Faults& f) {
        f.delayMs = 250;
        // Only EraseSector answers are delayed. The delay travels in the reaction, so the caller
        // applies it and Receive itself does not wait.
        f.delayCommand = Command::EraseSector;
    }));
    EXPECT_EQ(model.Receive(Erase()).answerDelayMs, 250u);
    EXPECT_EQ(model.Receive(StatusQuery()).answerDelayMs, 0u);
}

}  // namespace
