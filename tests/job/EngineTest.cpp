// Whole flash jobs through the engine's interface against the virtual projector: a
// firmware image and a logo to the end, the faults a job meets on the way, and the start
// checks that refuse before anything is sent. No toolkit is in this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <numeric>
#include <regex>

#include "domain/firmware/FirmwareImage.h"
#include "domain/firmware/SampleImage.h"
#include "domain/info/FlashState.h"
#include "job/Engine.h"
#include "job/Text.h"
#include "log/Myini.h"
#include "tests/link/LinkFixture.h"

namespace {

using job::Outcome;
using job::Question;
using job::State;
using sim::Command;

constexpr uint32_t kImageSize = 0x8000;
// regex_match needs the whole status to match, and the checksum must be eight uppercase hex
// digits.
const std::regex kVerifiedLine("Update Completed!   Checksum:0x[0-9A-F]{8} Verified!");

// Records every event; answers the confirmations from a script (yes when it is empty).
class RecordingFrontend final : public job::Frontend {
  public:
    // Every question is recorded in order. Scripted answers are used front first, and once the
    // script runs out every later question is answered yes, so a row need script only its first
    // answers.
    bool Ask(Question question, const std::string& /*text*/,
             const std::string& /*caption*/) override {
        std::lock_guard lock(mutex_);
        asked.push_back(question);
        if (answers.empty()) {
            return true;
        }
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void Status(const std::string& line) override {
        std::lock_guard lock(mutex_);
        statuses.push_back(line);
    }
    void StateChanged(State state) override { states.push_back(state); }
    void ProgressChanged(const job::Progress& progress) override {
        std::lock_guard lock(mutex_);
        lastProgress = progress;
    }
    void Message(const std::string& text, const std::string& caption) override {
        std::lock_guard lock(mutex_);
        messages.emplace_back(text, caption);
    }
    void Finished(const job::Result& r) override { result = r; }
    // The count starts at 1 in the order the engine reports sectors and is passed to onSector, so
    // a test can act at a chosen sector during the erase.
    void SectorErased(int /*index*/) override {
        ++sectorsErased;
        if (onSector) {
            onSector(sectorsErased);
        }
    }

    // Resets what the rows check but not sectorsErased or onSector. Rows that share the front end
    // then start with no questions, messages, statuses or result.
    void Clear() {
        answers.clear();
        asked.clear();
        statuses.clear();
        states.clear();
        messages.clear();
        lastProgress = {};
        result.reset();
    }

    // Text and caption must match exactly, as one pair.
    bool Shown(const std::string& text, const std::string& caption) const {
        std::lock_guard lock(mutex_);
        return std::find(messages.begin(), messages.end(), std::pair(text, caption)) !=
               messages.end();
    }
    bool SaidStatus(const std::string& line) const {
        std::lock_guard lock(mutex_);
        return std::find(statuses.begin(), statuses.end(), line) != statuses.end();
    }

    // Script for Ask; when it is empty, every question is answered yes.
    std::deque<bool> answers;
    std::vector<Question> asked;
    std::vector<std::string> statuses;
    std::vector<State> states;
    std::vector<std::pair<std::string, std::string>> messages;
    job::Progress lastProgress;
    // Stays empty until Finished; RunToEnd and the refusal checks use it to tell that a job has
    // ended.
    std::optional<job::Result> result;
    int sectorsErased = 0;
    std::function<void(int erased)> onSector;

  private:
    // Mutable so the const query methods can lock it.
    mutable std::mutex mutex_;
};

std::vector<uint8_t> Image(std::array<uint8_t, 4> release = {8, 1, 15, 1}) {
    firmware::SampleImageSpec spec;
    spec.size = kImageSize;
    std::copy(release.begin(), release.end(), spec.release);
    return firmware::MakeSampleImage(spec);
}

// Bytes that do not repeat every 256: i*7 visits all byte values, and i/251 shifts the cycle every
// 251 bytes. For example, byte 1 is 7 and byte 251 is (1757 + 1) & 0xFF = 222.
std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

// Packs the four bytes with the first one highest: {8, 1, 15, 1} gives 0x08010F01.
uint32_t PackedRelease(const std::array<uint8_t, 4>& release) {
    return static_cast<uint32_t>(release[0]) << 24 | static_cast<uint32_t>(release[1]) << 16 |
           static_cast<uint32_t>(release[2]) << 8 | release[3];
}

// Counts one command's entries in the projector's log. Tests use it to prove that a command was,
// or was not, sent.
size_t CountOf(const sim::Projector& projector, Command command) {
    const auto log = projector.CommandLog();
    return static_cast<size_t>(std::count_if(
        log.begin(), log.end(), [command](const auto& entry) { return entry.command == command; }));
}

// Each test attaches a simulated projector through the link fixture, then drives one engine with
// the recording front end.
class EngineTest : public linktest::LinkTest {
  protected:
    // The message route is dropped before the link fixture tears down; the looping tests reset it
    // the same way before closing the link for the next row.
    void TearDown() override {
        route_.reset();
        linktest::LinkTest::TearDown();
    }

  public:
    // A projector of the default kind in its application, as the link sees it attached.
    sim::Projector& Attached(sim::ProjectorConfig config = {}) {
        // A new route tied to this test's front end replaces any earlier one, which the assignment
        // destroys.
        sim::Projector& projector = OpenAttached(config);
        route_ = std::make_unique<job::MessageRoute>(frontend_);
        return projector;
    }

    // The projector's release is the simulator's default. With an image release of {8, 1, 15, 1}
    // no older-release question is asked, while the older image in the refusal rows raises one.
    job::Request FirmwareRequest(std::vector<uint8_t> bytes, uint32_t imageRelease) const {
        job::Request request;
        request.source.kind = job::Source::Kind::Firmware;
        request.source.bytes = std::move(bytes);
        request.source.fileName = (folder_ / "firmware.img").string();
        request.source.imageRelease = imageRelease;
        request.projector.release = PackedRelease(sim::Information{}.release);
        request.projector.description = "XGA";
        return request;
    }

    // The logo is declared as 1024 by 768 and goes to the simulator's default logo address. Rows
    // change the display size, model or address to make it unfit.
    job::Request LogoRequest(std::vector<uint8_t> bytes) const {
        job::Request request;
        request.source.kind = job::Source::Kind::Logo;
        request.source.bytes = std::move(bytes);
        request.source.logoWidth = 1024;
        request.source.logoHeight = 768;
        request.projector.logoAddress = sim::Information{}.logoAddress;
        return request;
    }

  protected:
    // The job has ended with this outcome, flash state and last status line.
    void ExpectEnding(Outcome outcome, info::FlashState flash, const std::string& status) {
        // Asserting first keeps the later checks from reading an empty result; a failure returns
        // from this helper.
        ASSERT_TRUE(frontend_.result);
        EXPECT_FALSE(engine_.Busy());
        EXPECT_EQ(frontend_.result->outcome, outcome) << frontend_.result->status;
        EXPECT_EQ(frontend_.result->flash, flash);
        EXPECT_EQ(frontend_.result->status, status);
    }

    // Ticks once a clock second, as the front ends do, until the job has ended;
    // `eachTick` runs before every tick.
    bool RunToEnd(const std::function<void()>& eachTick = nullptr) {
        // At most 2000 ticks, one second apart. It stops once the engine is idle and has reported
        // a result; false means the job never ended in that time.
        for (int tick = 0; tick < 2000; ++tick) {
            if (eachTick) {
                eachTick();
            }
            engine_.Tick();
            if (!engine_.Busy() && frontend_.result) {
                return true;
            }
            plat::Sleep(1000);
        }
        return false;
    }

    RecordingFrontend frontend_;
    job::Engine engine_;
    std::unique_ptr<job::MessageRoute> route_;
};

TEST_F(EngineTest, FirmwareJobIsVerifiedAndRecorded) {
    sim::Projector& projector = Attached();
    const std::vector<uint8_t> image = Image();
    ASSERT_TRUE(engine_.Start(frontend_, FirmwareRequest(image, PackedRelease({8, 1, 15, 1}))));
    // Start asks both confirmations before it returns, so they are already recorded here; the
    // empty script answers both yes.
    EXPECT_EQ(frontend_.asked, (std::vector{Question::StartErase, Question::Irreversible}));
    ASSERT_TRUE(RunToEnd());

    EXPECT_EQ(frontend_.result->outcome, Outcome::Verified);
    EXPECT_EQ(frontend_.result->flash, info::FlashState::Verified);
    EXPECT_TRUE(std::regex_match(frontend_.result->status, kVerifiedLine))
        << frontend_.result->status;
    // The image checksum is the plain 32-bit sum of its bytes, and the projector's checksum must
    // equal it.
    EXPECT_EQ(frontend_.result->imageChecksum, std::accumulate(image.begin(), image.end(), 0u));
    EXPECT_EQ(frontend_.result->checksum, frontend_.result->imageChecksum);
    EXPECT_EQ(projector.ReadFlash(0, kImageSize), image);
    EXPECT_EQ(frontend_.states, (std::vector{State::AwaitProgramming, State::AwaitErase,
                                             State::Writing, State::Verifying, State::Idle}));
    EXPECT_EQ(frontend_.lastProgress.done, kImageSize);
    EXPECT_EQ(frontend_.lastProgress.total, kImageSize);
    EXPECT_TRUE(frontend_.messages.empty());
    // What the erase and the writer counted: each sector with its status read (and the
    // chip's), each block of 56 bytes once.
    const job::JobRecord& record = engine_.Record();
    EXPECT_EQ(record.sectorsErased.load(), static_cast<uint32_t>(frontend_.sectorsErased));
    EXPECT_EQ(record.statusReads.load(), record.sectorsErased.load() + 1);
    // 0x8000 bytes in 56-byte blocks make 585 full blocks and one of 8 bytes: (32768 + 55) / 56 =
    // 586.
    EXPECT_EQ(record.blocksAcknowledged.load(), (kImageSize + 55) / 56);
    EXPECT_EQ(record.blockRetries.load(), 0u);
    // The reset: the projector is back in its application.
    EXPECT_EQ(CountOf(projector, Command::ExitBootloader), 1u);

    // The written process log must contain the job's final status line.
    std::ifstream log(processlog::ProcessLogPath());
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Process status=" + frontend_.result->status), std::string::npos) << text;
    processlog::LogSection.clear();
}

TEST_F(EngineTest, LogoJobWritesAtTheLogoAddressWithTheBootAreaOptionIgnored) {
    sim::Projector& projector = Attached();
    const std::vector<uint8_t> logo = Pattern(0x9000);
    job::Request request = LogoRequest(logo);
    request.options.skipBoot = true;  // spares the boot area of an image, not of a logo
    request.options.processLog = false;
    ASSERT_TRUE(engine_.Start(frontend_, request));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(frontend_.result->outcome, Outcome::Verified) << frontend_.result->status;
    // The logo address is absolute; subtracting the flash base gives the offset that ReadFlash
    // takes.
    const uint32_t offset = sim::Information{}.logoAddress - firmware::kFlashBase;
    EXPECT_EQ(projector.ReadFlash(offset, 0x9000), logo);
    // The status is compared with its padding spaces included.
    EXPECT_TRUE(frontend_.SaidStatus("Changing new logo...                             "));
}

// beforeStart runs once, before the job starts; whileWriting runs once, on the first tick that
// finds the job writing.
struct FaultRow {
    const char* name;
    std::function<void(sim::Projector&)> beforeStart;
    std::function<void(sim::Projector&)> whileWriting;
    std::pair<std::string, std::string> message;  // shown on the way; empty text: none
    Outcome outcome;
    std::string lastStatus;  // empty: not checked
    bool imageInFlash;
    info::FlashState flash;
};

// A default fault set with only what `set` changes.
sim::Faults Failing(const std::function<void(sim::Faults&)>& set) {
    sim::Faults faults;
    set(faults);
    return faults;
}

// A row's step that gives the projector the faults `set` makes.
std::function<void(sim::Projector&)> SetTo(std::function<void(sim::Faults&)> set) {
    return [set = std::move(set)](sim::Projector& p) { p.SetFaults(Failing(set)); };
}

TEST_F(EngineTest, FaultsOnTheWayEndTheJobWithTheirMessage) {
    const std::string invalid = "Checksum invalid! Written, not verified: flash again!";
    const FaultRow rows[] = {
        {"an erase that is never answered",
         SetTo([](sim::Faults& f) {
             // The erase of sector 20 gets no answer. Earlier sectors are already gone, so the
             // flash ends Erased with no block written.
             f.failingErase = sim::FailingErase{20, sim::EraseFailure::NoAnswer};
         }),
         nullptr,
         {"Flash Erase Sector:20", "Flash Erase"},
         Outcome::Failed,
         "Erase failed! Flash erased: flash it again!",
         false,
         info::FlashState::Erased},
        {"a flash chip of no known kind: no erase command is sent",
         SetTo([](sim::Faults& f) { f.unsupportedChip = true; }),
         nullptr,
         {"Flash Type 00000000 Not Supported!", "FlashErase"},
         Outcome::Failed,
         "Erase failed! Nothing was changed.",
         false,
         info::FlashState::Untouched},
        {"a wrong checksum from the projector",
         SetTo([](sim::Faults& f) {
             // A corrupted checksum answer leaves the written image unconfirmed: the flash holds
             // it, but the state is Written.
             f.corruptChecksum = {Command::ReadFlashChecksum, 0, 1};
         }),
         nullptr,
         {"Checksum invalid!\nFlash upgrade failed!", "Checksum Error"},
         Outcome::ChecksumInvalid,
         invalid,
         true,
         info::FlashState::Written},
        {"a bootloader never ready after the write: the link's own box reaches the front end",
         nullptr,
         SetTo([](sim::Faults& f) { f.statusNeverReady = true; }),
         {"Bootloader not ready!", "BL status"},
         Outcome::ChecksumInvalid,
         invalid,
         true,
         info::FlashState::Written},
        {"a projector that restarts mid-write: the job starts again and verifies",
         SetTo([](sim::Faults& f) {
             // The projector leaves at block 40 and returns, so the job restarts once and still
             // ends Verified.
             f.detachDuringWrite = sim::DetachDuringWrite{40, true, 500, true, std::nullopt};
         }),
         nullptr,
         {"", ""},
         Outcome::Verified,
         "",
         true,
         info::FlashState::Verified},
        {"a lost block answer: the block may be stored twice, so the job starts again from the "
         "erase and verifies",
         SetTo([](sim::Faults& f) {
             // The lost answer to block 100 makes the job go back to its erase instead of
             // resending that block.
             f.loseAnswer = {Command::WriteFlashBlock, 100, 1};
         }),
         nullptr,
         {"", ""},
         Outcome::Verified,
         "",
         true,
         info::FlashState::Verified},
    };
    // Each row starts from a cleared front end and a freshly attached projector. The route and
    // link are closed at its end so the next row attaches anew.
    for (const FaultRow& row : rows) {
        SCOPED_TRACE(row.name);
        frontend_.Clear();
        sim::Projector& projector = Attached();
        const std::vector<uint8_t> image = Image();
        if (row.beforeStart) {
            row.beforeStart(projector);
        }
        job::Request request = FirmwareRequest(image, PackedRelease({8, 1, 15, 1}));
        request.options.processLog = false;
        ASSERT_TRUE(engine_.Start(frontend_, request));
        bool faultSet = false;
        ASSERT_TRUE(RunToEnd([&] {
            // The write fault is set once, at the first tick the engine reports Writing, so it is
            // in place before the write ends.
            if (row.whileWriting && !faultSet && engine_.CurrentState() == State::Writing) {
                row.whileWriting(projector);
                faultSet = true;
            }
        }));
        EXPECT_EQ(frontend_.result->outcome, row.outcome) << frontend_.result->status;
        if (!row.message.first.empty()) {
            EXPECT_TRUE(frontend_.Shown(row.message.first, row.message.second));
        }
        if (!row.lastStatus.empty()) {
            EXPECT_EQ(frontend_.statuses.back(), row.lastStatus);
            EXPECT_EQ(frontend_.result->status, row.lastStatus);
        }
        // Checksum-invalid rows still hold the image byte for byte; the failing rows never wrote
        // it.
        EXPECT_EQ(projector.ReadFlash(0, kImageSize) == image, row.imageInFlash);
        EXPECT_EQ(frontend_.result->flash, row.flash);
        // A failed erase must be followed by no block write.
        if (row.outcome == Outcome::Failed) {
            EXPECT_EQ(CountOf(projector, Command::WriteFlashBlock), 0u);
        }
        // Only the two restart rows get here. Exactly one of the two restart statuses must have
        // been shown, since != on two booleans is an exclusive or.
        if (row.outcome == Outcome::Verified && row.beforeStart) {
            EXPECT_TRUE(
                frontend_.SaidStatus("Projector restarted! The job starts again (1 of 3).") !=
                frontend_.SaidStatus("Block unconfirmed! The job starts again (1 of 3)."));
        }
        route_.reset();
        lnk::MyUSBclose();
    }
}

TEST_F(EngineTest, WaitingForTheBootloaderCanBeLeftBeforeTheErase) {
    sim::Projector& projector = Attached();
    projector.SetFaults(Failing([](sim::Faults& f) {
        // The switch to the bootloader is ignored for good, so the job keeps waiting to program
        // and erases nothing.
        f.ignore = {Command::EnterBootloader, 0, sim::kForever};
    }));
    job::Request request = FirmwareRequest(Image(), PackedRelease({8, 1, 15, 1}));
    request.options.processLog = false;
    ASSERT_TRUE(engine_.Start(frontend_, request));
    for (int tick = 0; tick < 4; ++tick) {
        engine_.Tick();
        plat::Sleep(1000);
    }
    ASSERT_EQ(engine_.CurrentState(), State::AwaitProgramming);
    ASSERT_TRUE(engine_.CanBeLeft());
    EXPECT_TRUE(engine_.Leave());
    EXPECT_FALSE(engine_.Busy());
    ASSERT_TRUE(frontend_.result);
    EXPECT_EQ(frontend_.result->outcome, Outcome::Left);
    EXPECT_EQ(frontend_.result->status, "Flash job ended before the erase: nothing was changed.");
    EXPECT_EQ(frontend_.result->flash, info::FlashState::Untouched);
    EXPECT_EQ(CountOf(projector, Command::EraseSector), 0u);
    EXPECT_FALSE(engine_.Leave()) << "nothing left to leave";
}

// Sends one frame to the projector as another program would, past this program's link;
// reads its answer unless the program dies first.
void Exchange(sim::Projector& projector, uint8_t sequence, std::vector<uint8_t> payload,
              bool readAnswer) {
    // Frame layout: start byte 0x02, sequence, a zero, the payload length, another zero, the
    // payload, then a checksum byte.
    std::vector<uint8_t> frame{0x02, sequence, 0, static_cast<uint8_t>(payload.size()), 0};
    frame.insert(frame.end(), payload.begin(), payload.end());
    // The checksum sums every byte after the start byte, cut to eight bits. For sequence 5 and
    // payload {1, 2} it is 5 + 0 + 2 + 0 + 1 + 2 = 10.
    frame.push_back(static_cast<uint8_t>(std::accumulate(frame.begin() + 1, frame.end(), 0u)));
    const std::shared_ptr<drv::BusDevice> device = projector.Device();
    uint32_t done = 0;
    // Frames go out on endpoint 0x01 and answers come in on 0x81, each with a one-second timeout
    // and an expected result of 0.
    ASSERT_EQ(device->Transfer(0, 0x01, false, frame.data(), static_cast<uint32_t>(frame.size()),
                               &done, nullptr, 1000),
              0u);
    if (readAnswer) {
        std::array<uint8_t, 64> answer{};
        ASSERT_EQ(device->Transfer(0, 0x81, true, answer.data(), 64, &done, nullptr, 1000), 0u);
    }
}

TEST_F(EngineTest, AProjectorADeadProgramLeftHalfWrittenIsFlashedAgainByTheNextRun) {
    sim::ProjectorConfig config;
    config.startMode = sim::Mode::Bootloader;
    sim::Projector& projector = Attached(config);
    // The dead program's range and a third of its blocks; the last block's answer still
    // waits in the IN pipe. Its sequence numbers are its own, not this program's.
    auto sequence = static_cast<uint8_t>(lnk::SequenceCounter() + 60);
    Exchange(projector, sequence++, {0x34, 0x29, 0, 0, 0}, true);
    Exchange(projector, sequence++, {0x34, 0x2C, 0x00, 0x80, 0}, true);
    std::vector<uint8_t> block{0x34, 0x25};
    block.resize(2 + 56, 0x5A);
    // 200 blocks of 56 bytes, each payload filled with 0x5A; only the last block's answer is left
    // unread.
    for (int i = 0; i < 200; ++i) {
        Exchange(projector, sequence++, block, i < 199);
    }
    // The projector counts 200 * 56 = 11200 bytes written before the job starts.
    ASSERT_EQ(projector.Range().writePosition, 200u * 56);

    const std::vector<uint8_t> image = Image();
    job::Request request = FirmwareRequest(image, PackedRelease({8, 1, 15, 1}));
    request.options.processLog = false;
    ASSERT_TRUE(engine_.Start(frontend_, request));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(frontend_.result->outcome, Outcome::Verified) << frontend_.result->status;
    EXPECT_EQ(frontend_.result->flash, info::FlashState::Verified);
    EXPECT_EQ(projector.ReadFlash(0, kImageSize), image);
    EXPECT_TRUE(frontend_.messages.empty());
}

// A projector that leaves in the middle of the write and does not come back by itself.
sim::Faults GoneAtBlock(uint32_t block) {
    // The projector leaves at block 40 and stays away, so the job waits until it is left or
    // declared stuck.
    return Failing([block](sim::Faults& f) {
        f.detachDuringWrite =
            sim::DetachDuringWrite{block, true, std::nullopt, false, std::nullopt};
    });
}

TEST_F(EngineTest, LeavingTheWaitAfterTheEraseSaysTheProjectorMustBeFlashedAgain) {
    sim::Projector& projector = Attached();
    projector.SetFaults(GoneAtBlock(40));
    job::Request request = FirmwareRequest(Image(), PackedRelease({8, 1, 15, 1}));
    request.options.processLog = false;
    ASSERT_TRUE(engine_.Start(frontend_, request));
    // Waits for the wait after the erase: the projector is also away, before the erase,
    // while it switches into its bootloader.
    const auto awayAfterTheErase = [&] {
        return engine_.WaitsForProjector() && !lnk::attached.load() &&
               engine_.Flash() != info::FlashState::Untouched;
    };
    for (int tick = 0; tick < 600 && !awayAfterTheErase(); ++tick) {
        engine_.Tick();
        plat::Sleep(1000);
    }
    ASSERT_TRUE(engine_.WaitsForProjector());
    EXPECT_FALSE(engine_.CanBeLeft()) << "leaving changes nothing only before the erase";
    EXPECT_TRUE(engine_.Leave());
    ExpectEnding(Outcome::Left, info::FlashState::PartlyWritten,
                 "Left by the user! Partly written: flash it again!");
    // The partly-written advice appears in a box captioned Flash job, and its text must ask for a
    // new flash before switch-off.
    EXPECT_TRUE(
        frontend_.Shown(info::FlashStateAdvice(info::FlashState::PartlyWritten), "Flash job"));
    EXPECT_NE(std::string(info::FlashStateAdvice(info::FlashState::PartlyWritten))
                  .find("flashed again before it is switched off"),
              std::string::npos);
}

TEST_F(EngineTest, AJobWithoutProgressForFiveMinutesEndsAndSaysWhatTheFlashHolds) {
    sim::Projector& projector = Attached();
    projector.SetFaults(GoneAtBlock(40));
    job::Request request = FirmwareRequest(Image(), PackedRelease({8, 1, 15, 1}));
    request.options.processLog = false;
    ASSERT_TRUE(engine_.Start(frontend_, request));
    // RunToEnd's 2000 seconds exceed the five-minute limit, so the job must end by itself as
    // stuck.
    ASSERT_TRUE(RunToEnd()) << "the job waited for good";
    ExpectEnding(Outcome::Failed, info::FlashState::PartlyWritten,
                 "Stuck for 5 min! Partly written: flash it again!");
    // The reported time must be at least the limit and less than a minute past it.
    EXPECT_GE(frontend_.result->seconds, job::kNoProgressLimitMs / 1000.0);
    EXPECT_LT(frontend_.result->seconds, job::kNoProgressLimitMs / 1000.0 + 60);
}

TEST_F(EngineTest, BlockAnswersLostAgainAndAgainEndTheJobAfterItsRestarts) {
    sim::Projector& projector = Attached();
    job::Request request = FirmwareRequest(Image(), PackedRelease({8, 1, 15, 1}));
    request.options.processLog = false;
    ASSERT_TRUE(engine_.Start(frontend_, request));
    // Each run, from its erase on, loses the answer to its 51st block.
    ASSERT_TRUE(RunToEnd([&] {
        const State state = engine_.CurrentState();
        // Faults are set anew while idle or waiting to program, so each run that follows a restart
        // gets them again.
        if (state == State::Idle || state == State::AwaitProgramming) {
            projector.SetFaults(Failing([](sim::Faults& f) {
                f.loseAnswer = {Command::WriteFlashBlock, 50, 1};
            }));
        }
    }));
    ExpectEnding(Outcome::Failed, info::FlashState::PartlyWritten,
                 "Too many restarts! Partly written: flash it again!");
    // Three restarts are allowed; the status for the third shows 3 of 3 before the job gives up.
    EXPECT_TRUE(frontend_.SaidStatus("Block unconfirmed! The job starts again (3 of 3)."));
    EXPECT_EQ(CountOf(projector, Command::StartChecksum), 0u) << "nothing to verify";
    // The last write's counts: the 51st block acknowledged at its second attempt.
    EXPECT_EQ(engine_.Record().blocksAcknowledged.load(), 51u);
    EXPECT_EQ(engine_.Record().blockRetries.load(), 1u);
}

TEST_F(EngineTest, AbandonEndsTheJobAtOnceAndNothingMoreIsSent) {
    sim::Projector& projector = Attached();
    job::Request request = FirmwareRequest(Image(), PackedRelease({8, 1, 15, 1}));
    request.options.processLog = false;
    // A 20 ms delay per block keeps the write running long enough to be caught midway.
    request.options.blockDelayMs = 20;
    ASSERT_TRUE(engine_.Start(frontend_, request));
    // Ticks until 20 blocks (56 * 20 = 1120 bytes) are done, at most 60 times.
    for (int tick = 0; tick < 60 && engine_.CurrentProgress().done < 56 * 20; ++tick) {
        engine_.Tick();
        plat::Sleep(1000);
    }
    ASSERT_EQ(engine_.CurrentState(), State::Writing);
    EXPECT_FALSE(engine_.WaitsForProjector()) << "the projector is there and written to";
    EXPECT_TRUE(engine_.Abandon());
    ExpectEnding(Outcome::Left, info::FlashState::PartlyWritten,
                 "Left by the user! Partly written: flash it again!");
    // Count and status are taken right after Abandon. Three seconds later, only the block already
    // in flight may have been added.
    const size_t blocks = CountOf(projector, Command::WriteFlashBlock);
    const std::string lastStatus = frontend_.statuses.back();
    plat::Sleep(3000);
    EXPECT_LE(CountOf(projector, Command::WriteFlashBlock), blocks + 1) << "the one in flight";
    EXPECT_EQ(frontend_.statuses.back(), lastStatus) << "the writer reports nothing more";
    EXPECT_FALSE(engine_.Abandon()) << "nothing left to abandon";
}

TEST_F(EngineTest, AnAbandonAskedForDuringTheEraseStopsItBeforeItsNextSector) {
    sim::Projector& projector = Attached();
    job::Request request = FirmwareRequest(Image(), PackedRelease({8, 1, 15, 1}));
    request.options.processLog = false;
    ASSERT_TRUE(engine_.Start(frontend_, request));
    // As a signal handler would, in the middle of the erase.
    frontend_.onSector = [this](int erased) {
        if (erased == 3) {
            engine_.RequestAbandon();
        }
    };
    ASSERT_TRUE(RunToEnd());
    ExpectEnding(Outcome::Left, info::FlashState::Erased,
                 "Left by the user! Flash erased: flash it again!");
    EXPECT_EQ(projector.ErasedSectors().size(), 3u);
    EXPECT_EQ(CountOf(projector, Command::WriteFlashBlock), 0u);
    EXPECT_FALSE(frontend_.Shown("Flash Erase Sector:31", "Flash Erase"));
}

struct RefusalRow {
    const char* name;
    // request builds the job from the fixture; answers scripts Ask; asked lists the expected
    // questions in order; messageCaption is the caption of the one expected message.
    std::function<job::Request(const EngineTest&)> request;
    std::deque<bool> answers;
    std::vector<Question> asked;
    std::string messageCaption;  // empty: no message
};

TEST_F(EngineTest, StartChecksRefuseBeforeAnythingIsSent) {
    const std::array<uint8_t, 4> older = {6, 12, 31, 9};
    using E = EngineTest;
    const RefusalRow rows[] = {
        {"an older release when the question is answered no",
         [&](const E& t) { return t.FirmwareRequest(Image(older), PackedRelease(older)); },
         {false},
         {Question::OlderRelease},
         ""},
        {"an older release confirmed, then the start cancelled",
         [&](const E& t) { return t.FirmwareRequest(Image(older), PackedRelease(older)); },
         {true, true, false},
         {Question::OlderRelease, Question::StartErase, Question::Irreversible},
         ""},
        {"a logo made for another resolution",
         [](const E& t) {
             job::Request request = t.LogoRequest(Pattern(0x9000));
             // A 1280 by 800 display does not match the logo's 1024 by 768.
             request.projector.displayWidth = 1280;
             request.projector.displayHeight = 800;
             return request;
         },
         {},
         {Question::StartErase, Question::Irreversible},
         "Logo"},
        {"a logo made for the other model",
         [](const E& t) {
             job::Request request = t.LogoRequest(Pattern(0x9000));
             request.source.logoModel7616 = true;
             return request;
         },
         {},
         {Question::StartErase, Question::Irreversible},
         "Logo"},
        {"a logo over this projector's limit",
         [](const E& t) { return t.LogoRequest(Pattern(0x58001)); },
         {},
         {Question::StartErase, Question::Irreversible},
         "Logo"},
        {"an image no larger than the spared boot area",
         [](const E& t) {
             // A 0x4000-byte image with the boot area spared is refused with an Error box. With no
             // image release set, no release question comes before the two confirmations.
             job::Request request = t.FirmwareRequest(Pattern(0x4000), 0);
             request.source.imageRelease.reset();
             request.options.skipBoot = true;
             return request;
         },
         {},
         {Question::StartErase, Question::Irreversible},
         "Error"},
    };
    // One projector serves every row, so the no-EnterBootloader check counts over all rows so far.
    sim::Projector& projector = Attached();
    for (const RefusalRow& row : rows) {
        SCOPED_TRACE(row.name);
        frontend_.Clear();
        frontend_.answers = row.answers;
        job::Request request = row.request(*this);
        request.options.processLog = false;
        // Each refusal makes Start return false, after the expected questions, with a Refused
        // result already reported.
        EXPECT_FALSE(engine_.Start(frontend_, request));
        EXPECT_EQ(frontend_.asked, row.asked);
        ASSERT_TRUE(frontend_.result);
        EXPECT_EQ(frontend_.result->outcome, Outcome::Refused);
        EXPECT_EQ(frontend_.messages.size(), row.messageCaption.empty() ? 0u : 1u);
        if (!row.messageCaption.empty() && !frontend_.messages.empty()) {
            EXPECT_EQ(frontend_.messages[0].second, row.messageCaption);
        }
        // Later ticks must not revive the refused job.
        for (int tick = 0; tick < 3; ++tick) {
            engine_.Tick();
        }
        EXPECT_FALSE(engine_.Busy());
        EXPECT_EQ(CountOf(projector, Command::EnterBootloader), 0u);
    }
}

TEST(EngineTexts, EveryEndingNamesTheFlashStateAndFitsTheStatusLine) {
    // The window's status line shows 54 characters; a longer line is cut at its edge.
    constexpr size_t kStatusLineWidth = 54;
    const struct {
        info::FlashState state;
        const char* name;
    } states[] = {
        {info::FlashState::Untouched, "untouched"},
        {info::FlashState::Erased, "erased"},
        {info::FlashState::PartlyWritten, "partly_written"},
        {info::FlashState::Written, "written"},
        {info::FlashState::Verified, "verified"},
    };
    // Every ending joined with each state's words must fit 54 characters. MustFlashAgain is true
    // for Erased, PartlyWritten and Written only.
    for (const auto& [state, name] : states) {
        EXPECT_STREQ(info::FlashStateName(state), name);
        EXPECT_EQ(info::MustFlashAgain(state),
                  state != info::FlashState::Untouched && state != info::FlashState::Verified);
        for (const char* ending :
             {job::kEraseFailedEnding, job::kChecksumInvalidEnding, job::kTooManyRestartsEnding,
              job::kNoProgressEnding, job::kLeftEnding}) {
            const std::string line = ending + std::string(info::FlashStateWords(state));
            EXPECT_LE(line.size(), kStatusLineWidth) << line;
        }
    }
    EXPECT_LE(std::string(job::kLeftBeforeEraseStatus).size(), kStatusLineWidth);
    // The restart status with its widest counts, 3 of 3.
    EXPECT_LE(job::Format(job::kUnconfirmedRestartStatus, 3, 3).size(), kStatusLineWidth);
}

TEST(EngineProcess, LinksNoToolkit) {
    // Finds the running test binary, lists its shared libraries with ldd, and expects the C
    // library but no Qt library.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::FILE* pipe = ::popen(("ldd '" + self + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string libraries;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        libraries += buffer;
    }
    ::pclose(pipe);
    EXPECT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("libQt"), std::string::npos) << libraries;
}

}  // namespace

namespace {

// A sample image of the given size, in the 0x7616 layout when model7616 is set.
std::vector<uint8_t> SizedImage(uint32_t size, bool model7616 = false) {
    firmware::SampleImageSpec spec;
    spec.size = size;
    spec.model7616 = model7616;
    return firmware::MakeSampleImage(spec);
}

struct DoomedRow {
    const char* name;
    std::function<job::Request(const EngineTest&)> request;
    bool switched;  // refused once the bootloader named its chip, else at the start
    const char* says;
};

}  // namespace

// Data that cannot go to the projector is refused before the first erase command: at the
// start when no supported chip could take it, else once the bootloader has named its
// chip; a projector the job switched into its bootloader is restarted into its
// application. The projector here has the 2 MB chip.
TEST_F(EngineTest, DoomedJobsAreRefusedBeforeTheEraseAndTheProjectorGoesBack) {
    using E = EngineTest;
    // The logo addresses below are the flash base plus an offset into the flash.
    const uint32_t logoBase = firmware::kFlashBase;
    const DoomedRow rows[] = {
        {"an image larger than this projector's chip",
         [](const E& t) { return t.FirmwareRequest(SizedImage(0x300000), 0); }, true,
         "larger than the projector's flash (chip 2249,"},
        {"an image larger than any chip",
         [](const E& t) { return t.FirmwareRequest(SizedImage(0x800000), 0); }, false,
         "larger than the flash of every projector model"},
        {"an image of the 0x7616 layout",
         [](const E& t) { return t.FirmwareRequest(SizedImage(0x8000, true), 0); }, false,
         "layout 2"},
        {"a logo off a sector boundary",
         [logoBase](const E& t) {
             job::Request request = t.LogoRequest(Pattern(0x9000));
             request.projector.logoAddress = logoBase + 0x180100;
             return request;
         },
         false, "not at the start of a flash sector"},
        {"a logo where only a 4 MB chip has a sector",
         [logoBase](const E& t) {
             job::Request request = t.LogoRequest(Pattern(0x9000));
             request.projector.logoAddress = logoBase + 0x300000;
             return request;
         },
         true, "not at the start of a flash sector the logo may take on the projector's"},
    };
    for (const DoomedRow& row : rows) {
        SCOPED_TRACE(row.name);
        frontend_.Clear();
        sim::Projector& projector = Attached();
        job::Request request = row.request(*this);
        request.options.processLog = false;
        // Start may refuse at once, or accept and refuse once the bootloader names its chip;
        // either way a result follows.
        if (engine_.Start(frontend_, request)) {
            ASSERT_TRUE(RunToEnd());
        }
        ASSERT_TRUE(frontend_.result);
        EXPECT_EQ(frontend_.result->outcome, Outcome::Refused);
        EXPECT_TRUE(frontend_.result->unfit);
        EXPECT_NE(frontend_.result->status.find(row.says), std::string::npos)
            << frontend_.result->status;
        ASSERT_EQ(frontend_.messages.size(), 1u);
        // rfind at position 0 tests for a prefix: the status must begin with the box's text.
        EXPECT_EQ(frontend_.result->status.rfind(frontend_.messages[0].first, 0), 0u)
            << "the status begins with the box's words";
        EXPECT_EQ(frontend_.result->flash, info::FlashState::Untouched);
        EXPECT_EQ(CountOf(projector, Command::EraseSector), 0u);
        // Only rows refused after the chip was named switched the projector, and each of them sent
        // it back exactly once.
        EXPECT_EQ(CountOf(projector, Command::EnterBootloader), row.switched ? 1u : 0u);
        EXPECT_EQ(CountOf(projector, Command::ExitBootloader), row.switched ? 1u : 0u)
            << "restarted into its application";
        // The projector must come back attached and in its application, with lnk::ostrelMode
        // false.
        EXPECT_TRUE(linktest::WaitUntil([&] {
            return lnk::attached.load() && !lnk::ostrelMode.load() &&
                   projector.CurrentMode() == sim::Mode::Application;
        }));
        EXPECT_FALSE(engine_.Restoring());
        route_.reset();
        lnk::MyUSBclose();
    }
}

// Left while the projector switches to its bootloader: it is restarted into its
// application once it is there, by the steps that follow the end of the job.
TEST_F(EngineTest, LeftAfterTheSwitchTheProjectorGoesBackToItsApplication) {
    sim::ProjectorConfig config;
    config.timing.restartMs = 3000;  // away for three ticks
    sim::Projector& projector = Attached(config);
    job::Request request = FirmwareRequest(Image(), PackedRelease({8, 1, 15, 1}));
    request.options.processLog = false;
    ASSERT_TRUE(engine_.Start(frontend_, request));
    engine_.Tick();  // the switch
    ASSERT_EQ(engine_.CurrentState(), State::AwaitProgramming);
    ASSERT_TRUE(engine_.Leave());
    EXPECT_EQ(frontend_.result->outcome, Outcome::Left);
    // Leave returns at once with its result while the projector is still switching; Restoring
    // reports that its return to the application is pending.
    EXPECT_TRUE(engine_.Restoring());
    // Up to 30 one-second ticks; the restart takes three, after which a single ExitBootloader
    // brings the projector back.
    for (int tick = 0; tick < 30 && engine_.Restoring(); ++tick) {
        plat::Sleep(1000);
        engine_.Tick();
    }
    EXPECT_FALSE(engine_.Restoring());
    EXPECT_EQ(CountOf(projector, Command::ExitBootloader), 1u);
    EXPECT_EQ(CountOf(projector, Command::EraseSector), 0u);
    EXPECT_TRUE(
        linktest::WaitUntil([&] { return projector.CurrentMode() == sim::Mode::Application; }));
}
