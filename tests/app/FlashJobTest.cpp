// Whole firmware jobs from Start to the projector's restart against the virtual
// projector: every chip, both image layouts, with and without the boot area and the
// reset; the confirmations; and the faults a job meets on the way.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numeric>
#include <optional>
#include <regex>
#include <thread>

#include "domain/info/FlashState.h"
#include "domain/info/InfoText.h"
#include "job/Writer.h"
#include "tests/app/JobFixture.h"
#include "tests/app/WriteFaultPort.h"

namespace apptest {
namespace {

using ostrel::FlashJob;
using ostrel::FormOstrel;
using sim::Command;

constexpr uint32_t kImageSize = 0x8000;
constexpr uint32_t kBoot = firmware::kBootSize;
const std::regex kVerifiedLine("Update Completed!   Checksum:0x[0-9A-F]{8} Verified!");

std::vector<uint8_t> Image(bool layout2, uint32_t size = kImageSize,
                           std::array<uint8_t, 4> release = {8, 1, 15, 1}) {
    firmware::SampleImageSpec spec;
    spec.size = size;
    spec.model7616 = layout2;
    std::copy(release.begin(), release.end(), spec.release);
    return firmware::MakeSampleImage(spec);
}

sim::ProjectorConfig Projector(uint16_t chip, bool model7616) {
    sim::ProjectorConfig config;
    config.flash.chip = chip;
    if (model7616) {
        config.identity.productId = 0x7616;
        config.information.logoAddress = 0xFD000000;
    }
    return config;
}

std::vector<size_t> Descending(size_t top, size_t first) {
    std::vector<size_t> sectors;
    for (size_t index = top + 1; index-- > first;) {
        sectors.push_back(index);
    }
    return sectors;
}

class FlashJobTest : public JobWindow {
  protected:
    // Attaches, loads the image and leaves the window ready to start.
    sim::Projector& Ready(const sim::ProjectorConfig& config, const std::vector<uint8_t>& image,
                          bool skipBoot = false) {
        sim::Projector& projector = Attach(config);
        FormOstrel->CheckBoxSkipBoot->SetChecked(skipBoot);
        Choose(WriteFile("firmware.img", image));
        EXPECT_TRUE(FormOstrel->btnFlash->Enabled());
        boxes_.Clear();
        return projector;
    }
};

struct JobRow {
    const char* name;
    uint16_t chip;
    bool layout2;
    bool skipBoot;
    bool reset;
    size_t top, first;  // the sectors the erase takes, top down
};

TEST_F(FlashJobTest, CompleteJobsEndVerifiedWithTheImageInFlash) {
    const JobRow rows[] = {
        {"2249 layout 1, whole image, reset", sim::kChip2MbBoot, false, false, true, 34, 0},
        {"2249 layout 2, boot skipped, no reset", sim::kChip2MbBoot, true, true, false, 34, 1},
        {"22A8 layout 1, boot skipped, reset", sim::kChip4MbBoot, false, true, true, 70, 2},
        {"22A8 layout 2, whole image, no reset", sim::kChip4MbBoot, true, false, false, 70, 0},
        {"2016 layout 1, whole image, no reset", sim::kChip4MbUniform, false, false, false, 63, 0},
        {"2016 layout 2, boot skipped, reset", sim::kChip4MbUniform, true, true, true, 63, 1},
    };
    for (const JobRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<uint8_t> image = Image(row.layout2);
        sim::Projector& projector = Ready(Projector(row.chip, row.layout2), image, row.skipBoot);
        if (row.chip == sim::kChip4MbUniform && row.skipBoot) {
            // Sector 0 is spared whole, so the write lands in it unerased: a projector
            // whose sector 0 holds nothing but its boot code.
            projector.LoadFlash(kBoot, std::vector<uint8_t>(0x10000 - kBoot, 0xFF));
        }
        FormOstrel->cbReset->SetChecked(row.reset);
        const std::vector<uint8_t> bootBefore = projector.ReadFlash(0, kBoot);

        ASSERT_TRUE(RunJob());
        EXPECT_TRUE(std::regex_match(LoggedStatus(), kVerifiedLine)) << LoggedStatus();
        const uint32_t start = row.skipBoot ? kBoot : 0;
        EXPECT_EQ(projector.ReadFlash(start, kImageSize - start),
                  std::vector<uint8_t>(image.begin() + start, image.end()));
        EXPECT_EQ(projector.ErasedSectors(), Descending(row.top, row.first));
        if (row.skipBoot) {
            EXPECT_EQ(projector.ReadFlash(0, kBoot), bootBefore) << "the boot area was touched";
        }
        const uint32_t sum = std::accumulate(image.begin() + start, image.end(), 0u);
        EXPECT_EQ(FormOstrel->lblCheckSum->Caption(),
                  shell::FormatText("Checksum:0x%08X Verified!", sum));
        EXPECT_EQ(BoxCount("Warning") + BoxCount("Warning again"), 2u) << "a newer image";
        EXPECT_EQ(Captions().size(), 2u) << "no other box";
        EXPECT_EQ(CountOf(projector, Command::ExitBootloader), row.reset ? 1u : 0u);
        EXPECT_EQ(FormOstrel->btnFlash->Caption(), "Start");
        EXPECT_TRUE(FormOstrel->BorderIcons().Contains(vcl::biSystemMenu));
        Renew();
    }
}

constexpr char kOlderQuestion[] =
    "File release date is older than device's!\n\n      Press <OK> to replace it.";
constexpr char kStartQuestion[] = "Press <OK> to start erase and update the firmware";
constexpr char kIrreversibleQuestion[] =
    "Firmware update is not reversible!\n\n  Once it started it can not stop!\n\n"
    "          Press <OK> to start!";

struct QuestionRow {
    const char* name;
    std::array<uint8_t, 4> release;  // the projector reports 7, 3, 1, 2
    std::vector<int> answers;
    std::vector<std::string> asked;
    bool starts;
};

TEST_F(FlashJobTest, ReleaseQuestionOnlyForAnOlderImageAndCancelStartsNothing) {
    using vcl::idCancel;
    using vcl::idOK;
    const std::vector<std::string> all = {kOlderQuestion, kStartQuestion, kIrreversibleQuestion};
    const std::vector<std::string> two = {kStartQuestion, kIrreversibleQuestion};
    const QuestionRow rows[] = {
        {"newer image", {8, 1, 15, 1}, {idOK, idOK}, two, true},
        {"same release", {7, 3, 1, 2}, {idOK, idOK}, two, true},
        {"a lower revision the same day", {7, 3, 1, 1}, {idOK, idOK, idOK}, all, true},
        {"older: cancel the release question", {7, 2, 28, 2}, {idCancel}, {all[0]}, false},
        {"older: cancel the second", {6, 12, 31, 9}, {idOK, idCancel}, {all[0], all[1]}, false},
        {"older: cancel the third", {7, 3, 1, 0}, {idOK, idOK, idCancel}, all, false},
        {"newer: cancel the first", {9, 1, 1, 0}, {idCancel}, {two[0]}, false},
        {"newer: cancel the second", {9, 1, 1, 0}, {idOK, idCancel}, two, false},
    };
    for (const QuestionRow& row : rows) {
        SCOPED_TRACE(row.name);
        sim::Projector& projector =
            Ready(Projector(sim::kChip2MbBoot, false), Image(false, kImageSize, row.release));
        projector.ClearCommandLog();
        for (int answer : row.answers) {
            boxes_.Answer(answer);
        }
        FormOstrel->btnFlash->Click();
        EXPECT_EQ(boxes_.Texts(), row.asked);
        for (const vcl::MessageRecord& box : boxes_.Boxes()) {
            EXPECT_EQ(box.buttons, vcl::mbOKCancel);
            EXPECT_EQ(box.kind, vcl::BoxKind::Plain);
        }
        EXPECT_EQ(FlashJob.busy.load(), row.starts);
        if (row.starts) {
            EXPECT_FALSE(FormOstrel->btnFlash->Enabled());
            EXPECT_FALSE(processlog::LogSection.empty());
            ASSERT_TRUE(WaitForJobEnd());
            EXPECT_TRUE(std::regex_match(LoggedStatus(), kVerifiedLine)) << LoggedStatus();
        } else {
            EXPECT_TRUE(FormOstrel->btnFlash->Enabled());
            EXPECT_TRUE(processlog::LogSection.empty()) << "no log section";
            vcl::PumpEvents(3000);  // three ticks: nothing moves
            EXPECT_EQ(FlashJob.state, ostrel::JobState::Idle);
            EXPECT_EQ(CountOf(projector, Command::EnterBootloader), 0u);
        }
        Renew();
    }
}

struct FaultRow {
    const char* name;
    std::function<void(sim::Projector&)> beforeStart;
    std::function<void(sim::Projector&)> whileWriting;
    std::vector<std::pair<std::string, std::string>> boxes;  // text, caption: all shown
    std::string status;                                      // the last status line the log keeps
    bool imageInFlash;                                       // the whole image reached the flash
};

constexpr char kInvalidStatus[] = "Checksum invalid! Written, not verified: flash again!";
constexpr char kEraseFailedStatus[] = "Erase failed! Flash erased: flash it again!";
constexpr char kNothingErasedStatus[] = "Erase failed! Nothing was changed.";
const std::pair<std::string, std::string> kInvalidBox = {"Checksum invalid!\nFlash upgrade failed!",
                                                         "Checksum Error"};

// The projector leaves the bus at the write's `block`-th block and is back `awayMs` later;
// with `restarts` its bootloader's range is gone and it may come back in `mode`.
sim::Faults LeaveAtBlock(uint32_t block, uint32_t awayMs, bool restarts = false,
                         std::optional<sim::Mode> mode = std::nullopt) {
    sim::Faults faults;
    faults.detachDuringWrite = sim::DetachDuringWrite{block, true, awayMs, restarts, mode};
    return faults;
}

TEST_F(FlashJobTest, FaultsShowTheirMessageAndTheLogKeepsTheLastStatus) {
    const FaultRow rows[] = {
        {"a sector whose erase is never answered",
         [](sim::Projector& p) {
             sim::Faults faults;
             faults.failingErase = sim::FailingErase{20, sim::EraseFailure::NoAnswer};
             p.SetFaults(faults);
         },
         nullptr,
         {{"Flash Erase Sector:20", "Flash Erase"}},
         kEraseFailedStatus,
         false},
        {"a sector that leaves the bootloader not ready",
         [](sim::Projector& p) {
             sim::Faults faults;
             faults.failingErase = sim::FailingErase{30, sim::EraseFailure::StatusNotReady};
             p.SetFaults(faults);
         },
         nullptr,
         {{"BL not ready! Something wrong!!!", "ERR"}},
         kEraseFailedStatus,
         false},
        {"a flash chip of an unsupported type",
         [](sim::Projector& p) {
             sim::Faults faults;
             faults.unsupportedChip = true;
             p.SetFaults(faults);
         },
         nullptr,
         {{"Not supported flash ROM!", "flash ROM check"},
          {"Flash Type 00000000 Not Supported!", "FlashErase"}},
         kNothingErasedStatus,
         false},
        {"a status that never reaches 0x8000 after the write",
         nullptr,
         [](sim::Projector& p) {
             sim::Faults faults;
             faults.statusNeverReady = true;
             p.SetFaults(faults);
         },
         {{"Bootloader not ready!", "BL status"},
          kInvalidBox,
          {"Bootloader Not Ready!", "ReadBLStatus"}},
         kInvalidStatus,
         true},
        {"a wrong checksum from the projector",
         [](sim::Projector& p) {
             sim::Faults faults;
             faults.corruptChecksum = {Command::ReadFlashChecksum, 0, 1};
             p.SetFaults(faults);
         },
         nullptr,
         {kInvalidBox},
         kInvalidStatus,
         true},
    };
    for (const FaultRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<uint8_t> image = Image(false);
        sim::Projector& projector = Ready(Projector(sim::kChip2MbBoot, false), image);
        if (row.beforeStart) {
            row.beforeStart(projector);
        }
        FormOstrel->btnFlash->Click();
        bool faultSet = false;
        ASSERT_TRUE(PumpUntil(
            [&] {
                if (row.whileWriting && !faultSet && FlashJob.state == ostrel::JobState::Writing) {
                    row.whileWriting(projector);
                    faultSet = true;
                }
                return !FlashJob.busy.load() && FlashJob.state == ostrel::JobState::Idle;
            },
            600000));
        for (const auto& [text, caption] : row.boxes) {
            const std::vector<vcl::MessageRecord> shown = boxes_.Boxes();
            EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
                                    [&](const vcl::MessageRecord& box) {
                                        return box.text == text && box.caption == caption;
                                    }))
                << "missing box " << text << " / " << caption;
        }
        EXPECT_EQ(LoggedStatus(), row.status);
        EXPECT_EQ(projector.ReadFlash(0, kImageSize) == image, row.imageInFlash);
        if (row.status == kEraseFailedStatus || row.status == kNothingErasedStatus) {
            EXPECT_EQ(CountOf(projector, Command::WriteFlashBlock), 0u);
            EXPECT_EQ(FormOstrel->ProgressBar->Max(), 100) << "the gauge is back";
            EXPECT_TRUE(PumpUntil([] { return FormOstrel->btnFlash->Enabled(); }))
                << "the user can try again";
        } else {
            EXPECT_TRUE(FormOstrel->lblCheckSum->Caption().ends_with(" invalid!"))
                << FormOstrel->lblCheckSum->Caption();
        }
        // The outcome stays on screen, ticks and the projector's restart notwithstanding,
        // until the next file load.
        const std::string outcome = FormOstrel->lblMsg->Caption();
        EXPECT_EQ(std::regex_replace(outcome, std::regex("\n"), " "), row.status);
        vcl::PumpEvents(3000);
        EXPECT_EQ(FormOstrel->lblMsg->Caption(), outcome);
        // The same file loaded again ends it as another file does (alternate rows).
        const bool sameFile = (&row - rows) % 2 == 0;
        Choose(WriteFile(sameFile ? "firmware.img" : "next.img", image));
        EXPECT_TRUE(PumpUntil([&] { return FormOstrel->lblMsg->Caption() != outcome; }))
            << "a file load ends it, of the same file too: " << sameFile;
        Renew();
    }
}

// The last status each run of a job left in the process log, in the order of the runs.
std::vector<std::string> StatusOfEachRun(const std::vector<std::string>& logLines) {
    std::vector<std::string> statuses;
    for (const std::string& line : logLines) {
        if (line.rfind("Process status=", 0) == 0) {
            statuses.push_back(line.substr(15));
        }
    }
    return statuses;
}

struct LeaveRow {
    const char* name;
    sim::Faults faults;
};

TEST_F(FlashJobTest, ProjectorThatLeavesTheWriteMakesTheJobStartAgainFromTheErase) {
    const LeaveRow rows[] = {
        {"the cable pulled for 5 s", LeaveAtBlock(100, 5000)},
        {"away for 40 s", LeaveAtBlock(100, 40000)},
        {"restarted into its application", LeaveAtBlock(100, 2000, true, sim::Mode::Application)},
        {"restarted into its bootloader, its range lost",
         LeaveAtBlock(100, 2000, true, sim::Mode::Bootloader)},
    };
    for (const LeaveRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<uint8_t> image = Image(false);
        sim::Projector& projector = Ready(Projector(sim::kChip2MbBoot, false), image);
        projector.SetFaults(row.faults);
        ASSERT_TRUE(RunJob());
        EXPECT_TRUE(std::regex_match(LoggedStatus(), kVerifiedLine)) << LoggedStatus();
        EXPECT_EQ(projector.ReadFlash(0, kImageSize), image);
        EXPECT_EQ(CountOf(projector, Command::EraseSector), 2u * 35) << "erased twice";
        // The first run's record says why the job started again.
        const std::vector<std::string> statuses = StatusOfEachRun(LogLines());
        ASSERT_EQ(statuses.size(), 2u);
        EXPECT_EQ(statuses[0], "Projector restarted! The job starts again (1 of 3).");
        // The block sent as it left gets no answer: one box for the outage, none per block.
        // Where the writer tries that block again before the link has seen the projector go
        // (a busy machine delays the news), the attempt's write fails too, and the outage
        // has its one write box besides.
        std::vector<std::string> captions = Captions();
        const auto lateWrite = std::find(captions.begin(), captions.end(), "Err:02000000F");
        if (lateWrite != captions.end()) {
            captions.erase(lateWrite);
        }
        EXPECT_EQ(captions,
                  (std::vector<std::string>{"Warning", "Warning again", "No bytes read"}));
        Renew();
    }
}

TEST_F(FlashJobTest, ProjectorThatKeepsLeavingEndsTheJobAfterThreeRestarts) {
    const std::vector<uint8_t> image = Image(false);
    sim::Projector& projector = Ready(Projector(sim::kChip2MbBoot, false), image);
    // Armed at each arrival in the bootloader, before any block of that run, so that every
    // run of the writer meets it however the threads are scheduled.
    std::atomic<int> leaves{0};
    projector.SetAttachObserver([&](sim::Mode mode, bool attached) {
        if (attached && mode == sim::Mode::Bootloader && leaves < 10) {
            projector.SetFaults(LeaveAtBlock(20, 1000, true, sim::Mode::Application));
            ++leaves;
        }
    });
    FormOstrel->btnFlash->Click();
    ASSERT_TRUE(PumpUntil(
        [&] { return !FlashJob.busy.load() && FlashJob.state == ostrel::JobState::Idle; }, 600000));
    projector.SetAttachObserver({});
    EXPECT_EQ(CountOf(projector, Command::EraseSector), 4u * 35) << "the first run, 3 restarts";
    const std::string ended = "Too many restarts! Partly written: flash it again!";
    EXPECT_EQ(LoggedStatus(), ended);
    EXPECT_EQ(CountOf(projector, Command::StartChecksum), 0u) << "nothing to verify";
    vcl::PumpEvents(3000);
    EXPECT_EQ(FormOstrel->lblMsg->Caption(), ended) << "the outcome stays";
}

TEST_F(FlashJobTest, EveryWayOfClosingIsRefusedWhileTheJobWrites) {
    const std::vector<uint8_t> image = Image(false, 0x10000);
    sim::Projector& projector = Ready(Projector(sim::kChip2MbBoot, false), image);
    sim::Faults faults;
    faults.delayMs = 20;  // slow acknowledgements: the write lasts
    faults.delayCommand = Command::WriteFlashBlock;
    projector.SetFaults(faults);
    FormOstrel->Show();
    FormOstrel->btnFlash->Click();
    ASSERT_TRUE(PumpUntil([] { return FlashJob.state == ostrel::JobState::Writing; }));
    // The title bar's close, Alt+F4 and the desktop's log-out all arrive as this event.
    QCloseEvent event;
    QCoreApplication::sendEvent(FormOstrel->Widget(), &event);
    FormOstrel->Close();
    FormOstrel->btnClose->Click();
    EXPECT_EQ(BoxCount("Flash is busy!"), 3u);
    EXPECT_EQ(boxes_.Texts().back(), "Please wait till flash job finished.");
    EXPECT_TRUE(FormOstrel->Visible());
    EXPECT_TRUE(lnk::usbOpen.load());
    ASSERT_TRUE(WaitForJobEnd());
    EXPECT_TRUE(std::regex_match(LoggedStatus(), kVerifiedLine)) << LoggedStatus();
    EXPECT_EQ(projector.ReadFlash(0, 0x10000), image);

    QCloseEvent afterwards;
    QCoreApplication::sendEvent(FormOstrel->Widget(), &afterwards);
    EXPECT_FALSE(FormOstrel->Visible()) << "closes once the job is over";
}

TEST_F(FlashJobTest, WaitForProgrammingModeShowsTheKeyHelpAndCanBeLeft) {
    // The projector never comes back in its bootloader: it ignores the enter command.
    sim::Projector& projector = Ready(Projector(sim::kChip2MbBoot, false), Image(false));
    sim::Faults faults;
    faults.ignore = {Command::EnterBootloader, 0, sim::kForever};
    projector.SetFaults(faults);
    FormOstrel->Show();
    FormOstrel->btnFlash->Click();
    ASSERT_TRUE(PumpUntil([] { return FlashJob.state == ostrel::JobState::AwaitProgramming; }));
    vcl::PumpEvents(3000);
    ASSERT_EQ(FlashJob.state, ostrel::JobState::AwaitProgramming);
    EXPECT_TRUE(FormOstrel->lblKeyHelp->Visible());
    EXPECT_EQ(FormOstrel->lblKeyHelp->Caption(), ostrel::kKeyHelp);

    const std::string question =
        "The projector has not entered programming mode yet.\n\n"
        "Press <OK> to stop waiting and end the flash job.";
    boxes_.Clear();
    boxes_.Answer(vcl::idCancel);
    FormOstrel->btnClose->Click();
    EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{question});
    vcl::PumpEvents(2000);
    EXPECT_TRUE(FlashJob.busy.load()) << "Cancel: the job goes on waiting";
    EXPECT_TRUE(FormOstrel->Visible());

    boxes_.Answer(vcl::idOK);
    QCloseEvent event;  // the window manager's close asks the same
    QCoreApplication::sendEvent(FormOstrel->Widget(), &event);
    EXPECT_EQ(boxes_.Texts().size(), 2u);
    EXPECT_EQ(boxes_.Texts().back(), question);
    EXPECT_FALSE(FlashJob.busy.load());
    EXPECT_EQ(FlashJob.state, ostrel::JobState::Idle);
    EXPECT_TRUE(FormOstrel->Visible()) << "the job ends, the window stays";
    EXPECT_TRUE(FormOstrel->BorderIcons().Contains(vcl::biSystemMenu));
    EXPECT_EQ(LoggedStatus(), "Flash job ended before the erase: nothing was changed.");
    EXPECT_EQ(CountOf(projector, Command::EraseSector), 0u);
    EXPECT_TRUE(PumpUntil([] { return FormOstrel->btnFlash->Enabled(); })) << "a new job can start";
}

TEST_F(FlashJobTest, LeavingTheWaitForAProjectorGoneAfterTheEraseSaysItMustBeFlashedAgain) {
    sim::Projector& projector = Ready(Projector(sim::kChip2MbBoot, false), Image(false));
    sim::Faults faults;
    faults.detachDuringWrite = sim::DetachDuringWrite{100, true, std::nullopt, false, {}};
    projector.SetFaults(faults);
    FormOstrel->btnFlash->Click();
    ASSERT_TRUE(PumpUntil([] { return FlashJob.state == ostrel::JobState::Writing; }));
    ASSERT_TRUE(PumpUntil([] { return !lnk::attached.load(); }));
    const std::vector<std::string> boxesBefore = boxes_.Texts();
    boxes_.Clear();
    FormOstrel->btnClose->Click();
    // The question is the window's "Flash job" box (its caption may name the projector);
    // the writer's box for the answer the departing projector never gave ("No bytes read")
    // may come in between.
    const std::vector<vcl::MessageRecord> boxes = boxes_.Boxes();
    const auto asked = std::find_if(boxes.begin(), boxes.end(), [](const vcl::MessageRecord& box) {
        return box.caption.rfind("Flash job", 0) == 0;
    });
    ASSERT_NE(asked, boxes.end()) << JobDiagnosis(boxesBefore);
    const std::string question = asked->text;
    EXPECT_NE(question.find("must then be flashed again before it is switched off"),
              std::string::npos)
        << question;
    EXPECT_NE(question.find("flash is partly written"), std::string::npos)
        << "the question says what the flash holds: " << question;
    EXPECT_FALSE(FlashJob.busy.load());
    EXPECT_EQ(FlashJob.state, ostrel::JobState::Idle);
    EXPECT_EQ(LoggedStatus(), "Left by the user! Partly written: flash it again!");
    EXPECT_TRUE(Shown(info::FlashStateAdvice(info::FlashState::PartlyWritten)));
    // Start at once again, while the left job's writer still waits for its block's answer
    // and then reports to the window: Start waits for that writer and serves its calls
    // meanwhile (it used to wait for it alone, and both waited for ever).
    FormOstrel->btnFlash->Click();
    EXPECT_TRUE(FlashJob.busy.load()) << "the new job waits for the projector";
    FormOstrel->btnClose->Click();
    EXPECT_TRUE(PumpUntil([] { return !FlashJob.busy.load(); }));
}

TEST_F(FlashJobTest, CloseWaitsBetweenTheWritersEndAndTheJobsCheck) {
    sim::Projector& projector = Ready(Projector(sim::kChip2MbBoot, false), Image(false));
    sim::Faults faults;
    // From block 100 on no acknowledgement passes its check: the writer gives up.
    faults.corruptChecksum = {Command::WriteFlashBlock, 100, sim::kForever};
    projector.SetFaults(faults);
    FormOstrel->Show();
    FormOstrel->btnFlash->Click();
    ASSERT_TRUE(PumpUntil([] { return FlashJob.state == ostrel::JobState::Writing; }));
    // No job step from here on: the job stays between its writer's end and its check.
    FormOstrel->timerStatus->SetEnabled(false);
    FormOstrel->timerFlashState->SetEnabled(false);
    ASSERT_TRUE(PumpUntil([] { return FlashJob.writeDone.load(); }));
    EXPECT_FALSE(FlashJob.busy.load()) << "the writer that gave up has lowered its flag";
    boxes_.Clear();
    FormOstrel->btnClose->Click();
    EXPECT_TRUE(FormOstrel->Visible()) << "closed before the job checked the flash";
    EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{"Please wait till flash job finished."});
    FormOstrel->timerStatus->SetEnabled(true);
    FormOstrel->timerFlashState->SetEnabled(true);
    ASSERT_TRUE(PumpUntil(
        [] { return !FlashJob.busy.load() && FlashJob.state == ostrel::JobState::Idle; }));
    EXPECT_TRUE(lnk::usbOpen.load());
    EXPECT_EQ(LoggedStatus(), "Checksum invalid! Partly written: flash it again!")
        << "the job ends as it would have";
}

TEST_F(FlashJobTest, OneWritePipeBoxPerOutageOfTheCable) {
    const std::vector<uint8_t> image = Image(false);
    WriteFaultPort port;
    OpenBoth();
    sim::Projector& projector = Plug(Projector(sim::kChip2MbBoot, false), port);
    Tick();
    Choose(WriteFile("firmware.img", image));
    boxes_.Clear();
    // Two outages, each failing every attempt but the last of one block.
    port.FailBlockWrites(drv::kOperationFailed, 100, job::kBlockAttempts - 1);
    port.FailBlockWrites(drv::kOperationFailed, 300, job::kBlockAttempts - 1);
    ASSERT_TRUE(RunJob());
    EXPECT_EQ(BoxCount("Err:020000020"), 2u);
    EXPECT_TRUE(std::regex_match(LoggedStatus(), kVerifiedLine)) << LoggedStatus();
    EXPECT_EQ(projector.ReadFlash(0, kImageSize), image);
    projector.Unplug();
}

TEST_F(FlashJobTest, FileThatShrinksDuringTheWriteDoesNotChangeWhatIsFlashed) {
    const std::vector<uint8_t> image = Image(false, 0x10000);
    sim::Projector& projector = Attach(Projector(sim::kChip2MbBoot, false));
    const std::string path = WriteFile("shrinking.img", image);
    Choose(path);
    sim::Faults faults;
    faults.delayMs = 20;  // slow acknowledgements: the cut comes early in the write
    faults.delayCommand = Command::WriteFlashBlock;
    projector.SetFaults(faults);
    FormOstrel->btnFlash->Click();
    bool cut = false;
    ASSERT_TRUE(PumpUntil(
        [&] {
            if (!cut && FlashJob.state == ostrel::JobState::Writing) {
                std::filesystem::resize_file(path, 0x6000);
                cut = true;
            }
            return !FlashJob.busy.load() && FlashJob.state == ostrel::JobState::Idle;
        },
        600000));
    EXPECT_TRUE(cut);
    EXPECT_TRUE(std::regex_match(LoggedStatus(), kVerifiedLine)) << LoggedStatus();
    EXPECT_EQ(projector.ReadFlash(0, 0x10000), image) << "the bytes checked at the load";
}

TEST_F(FlashJobTest, VerifyRunsOnceWhileItsBoxesLetTicksThrough) {
    sim::Projector& projector = Ready(Projector(sim::kChip2MbBoot, false), Image(false));
    sim::Faults faults;
    faults.corruptChecksum = {Command::ReadFlashChecksum, 0, 1};
    projector.SetFaults(faults);
    boxes_.SetThinkTimeMs(5000);  // five ticks of the job timer in each box
    ASSERT_TRUE(RunJob());
    EXPECT_EQ(CountOf(projector, Command::StartChecksum), 1u);
    EXPECT_EQ(BoxCount("Checksum Error"), 1u);
    EXPECT_EQ(CountOf(projector, Command::ExitBootloader), 1u);
    EXPECT_EQ(LoggedStatus(), kInvalidStatus);
}

TEST_F(FlashJobTest, BlockRefusedByABusyLinkIsSentAgainNotCounted) {
    // The windows below are a few clock seconds wide: a slower clock keeps them wide in
    // real time too (half a second and more), so a loaded machine cannot step over them;
    // at ten times, a job timer 0.2 s late on a busy machine started the writer only after
    // the other sender was done.
    plat::SetClockSpeed(4.0);
    const std::vector<uint8_t> image = Image(false);
    sim::Projector& projector = Ready(Projector(sim::kChip2MbBoot, false), image);
    FormOstrel->btnFlash->Click();
    std::thread other;
    std::atomic<bool> otherDone{false};
    bool writerStartedWhileHeld = false;
    const bool ended = PumpUntil(
        [&] {
            if (!other.joinable() && FlashJob.state == ostrel::JobState::AwaitErase &&
                FlashJob.eraseDone.load()) {
                // Just before the writer starts, another sender takes the link: a flash
                // identification query, which changes nothing on the projector, holds
                // the packet transaction until its answer comes 2 s later. The writer
                // starts at the next job tick (within 1 s) and tries a block for 3 s,
                // which leaves a slow machine a second either side.
                sim::Faults faults;
                faults.delayMs = 2000;
                faults.delayCommand = Command::ReadFlashType;
                projector.SetFaults(faults);
                other = std::thread([&] {
                    std::vector<uint8_t> packet{0x04, 0,    0,    0x06, 0,    0x34,
                                                0x03, 0x0A, 0x00, 0x15, 0x0C, 0};
                    std::array<uint8_t, 64> answer{};
                    lnk::SendPacket(packet, answer);
                    otherDone = true;
                });
                EXPECT_TRUE(WaitUntil([] { return lnk::PacketBusy(); }));
            }
            if (FlashJob.state == ostrel::JobState::Writing && other.joinable() &&
                !writerStartedWhileHeld) {
                writerStartedWhileHeld = !otherDone.load();
            }
            return !FlashJob.busy.load() && FlashJob.state == ostrel::JobState::Idle;
        },
        600000);
    if (other.joinable()) {
        other.join();
    }
    ASSERT_TRUE(ended);
    EXPECT_TRUE(writerStartedWhileHeld) << "the writer's first block met a busy link";
    EXPECT_TRUE(std::regex_match(LoggedStatus(), kVerifiedLine)) << LoggedStatus();
    EXPECT_EQ(projector.ReadFlash(0, kImageSize), image);
}

TEST_F(FlashJobTest, BlockSentAgainAfterALostAnswerMakesTheJobStartAgainFromTheErase) {
    // An erased-looking gap in the middle and erased padding at the end, as real images
    // have. A gap block whose acknowledgement is lost is written, sent again and stored
    // twice: everything after it moves up by one block and the last block of padding
    // falls out of the range, and both sums would stay equal. The job cannot verify such a
    // write: it erases and writes again.
    std::vector<uint8_t> image = Image(false);
    const size_t gapBlock = 200;
    std::fill_n(image.begin() + gapBlock * 56, 56, 0xFF);
    std::fill(image.end() - 2 * 56, image.end(), 0xFF);
    sim::Projector& projector = Ready(Projector(sim::kChip2MbBoot, false), image);
    sim::Faults faults;
    faults.loseAnswer = {Command::WriteFlashBlock, gapBlock, 1};
    projector.SetFaults(faults);
    ASSERT_TRUE(RunJob());
    EXPECT_TRUE(std::regex_match(LoggedStatus(), kVerifiedLine)) << LoggedStatus();
    EXPECT_EQ(projector.ReadFlash(0, kImageSize), image);
    EXPECT_EQ(CountOf(projector, Command::EraseSector), 2u * 35) << "erased twice";
    const std::vector<std::string> statuses = StatusOfEachRun(LogLines());
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0], "Block unconfirmed! The job starts again (1 of 3).");
    EXPECT_EQ(BoxCount("Checksum Error"), 0u);
}

TEST_F(FlashJobTest, SectorLookupThatFailsMidEraseNeverErasesTheBootSector) {
    // The projector identifies its flash again for every sector; when one of those
    // answers goes missing the lookup gives offset 0, which is the boot sector's.
    const std::vector<uint8_t> image = Image(false);
    sim::Projector& projector = Ready(Projector(sim::kChip2MbBoot, false), image, true);
    const std::vector<uint8_t> bootBefore = projector.ReadFlash(0, kBoot);
    sim::Faults faults;
    faults.loseAnswer = {Command::ReadFlashType, 4, 2};  // the second sector's lookup
    projector.SetFaults(faults);
    ASSERT_TRUE(RunJob());
    EXPECT_EQ(projector.ReadFlash(0, kBoot), bootBefore) << "the boot code was erased";
    EXPECT_EQ(LoggedStatus(), kEraseFailedStatus);
    EXPECT_TRUE(Shown("Flash Erase Sector:33"));
    EXPECT_EQ(CountOf(projector, Command::WriteFlashBlock), 0u);
}

TEST_F(FlashJobTest, ProcessLogKeepsOneSectionPerJobWithTheLastStatus) {
    const std::string path = WriteFile("job.img", Image(false));
    Attach(Projector(sim::kChip2MbBoot, false));
    Choose(path);
    FormOstrel->btnFlash->Click();
    ASSERT_TRUE(FlashJob.busy.load());
    // Nothing may change the running job's file or offsets.
    dialogs_.Choose(WriteFile("other.img", Image(false)));
    FormOstrel->btnChoose->Click();
    EXPECT_EQ(dialogs_.Requests().size(), 1u) << "no dialog during a job";
    EXPECT_EQ(boxes_.Texts().back(), "Please wait till flash job finished.");
    ASSERT_TRUE(WaitForJobEnd());
    const std::string first = processlog::LogSection;
    const std::vector<std::string> expected = {
        "File=" + path,
        "Device        =" + FormOstrel->lblDeviceDsc->Caption(),
        "DeviceRelease =Release:2007/03/01C",
        "DeviceVersion =" + FormOstrel->lblVersion->Caption(),
        "DeviceLife    =Life:0002:05",
        "FileRelease   =2008/01/15B",
        "DevicePort    =" + lnk::AttachedStrings().location,
        "DeviceSerial  =SIM-000001",  // named by the bootloader once the job ran
        "Process status=" + LoggedStatus()};
    EXPECT_EQ(SectionLines(first), expected);
    EXPECT_TRUE(std::regex_match(LoggedStatus(), kVerifiedLine)) << LoggedStatus();

    // The projector restarts after the job; Start comes back with it.
    ASSERT_TRUE(PumpUntil([] { return FormOstrel->btnFlash->Enabled(); }));
    FlashJob.state = ostrel::JobState::Idle;
    ASSERT_TRUE(RunJob());
    ASSERT_NE(processlog::LogSection, first);
    EXPECT_EQ(SectionLines(first), expected) << "the second job leaves the first alone";
    EXPECT_EQ(SectionLines(processlog::LogSection).size(), expected.size());
    EXPECT_EQ(LogLines().size(), 2 * (expected.size() + 1));
}

TEST_F(FlashJobTest, UnwritableProcessLogIsReportedOnceAndTheJobGoesOn) {
    const std::vector<uint8_t> image = Image(false);
    sim::Projector& projector = Ready(Projector(sim::kChip2MbBoot, false), image);
    // A folder where the log file should be: nothing can be written there.
    std::filesystem::create_directory(processlog::ProcessLogPath());
    ASSERT_TRUE(RunJob());
    EXPECT_EQ(BoxCount("Process log"), 1u);
    EXPECT_EQ(FormOstrel->lblCheckSum->Caption().substr(19), " Verified!");
    EXPECT_EQ(projector.ReadFlash(0, kImageSize), image);
}

// A layout-2 image of `size` bytes, its tables and release inside the boot area.
std::vector<uint8_t> SmallLayout2Image(uint32_t size) {
    std::vector<uint8_t> image = Image(true);
    const uint32_t releaseAt = 0x200;
    const uint32_t address = firmware::kFlashBase7616 + releaseAt;
    for (int i = 0; i < 4; ++i) {
        image[0x100 + 0xE4 + i] = static_cast<uint8_t>(address >> (8 * i));
        image[releaseAt + i] = image[0x7000 + i];
    }
    image.resize(size);
    return image;
}

TEST_F(FlashJobTest, SkippedBootAreaLeavesOneByteForASlightlyLargerImage) {
    const std::vector<uint8_t> image = SmallLayout2Image(kBoot + 1);
    sim::Projector& projector = Ready(Projector(sim::kChip2MbBoot, true), image, true);
    EXPECT_EQ(FormOstrel->lblBytes->Caption(), shell::FormatText("Bytes:%6d/%6d", 16384, 16385));
    ASSERT_TRUE(RunJob());
    EXPECT_TRUE(std::regex_match(LoggedStatus(), kVerifiedLine)) << LoggedStatus();
    std::vector<size_t> lengths;
    for (const sim::LoggedCommand& entry : projector.CommandLog()) {
        if (entry.command == Command::WriteFlashBlock) {
            lengths.push_back(entry.raw.size() - 8);
        }
    }
    EXPECT_EQ(lengths, std::vector<size_t>{1});
    EXPECT_EQ(projector.ReadFlash(kBoot, 1)[0], image[kBoot]);
}

// Shows every box on the standard error stream, for the death test's pattern.
class EchoingBoxes final : public vcl::MessageBoxBackend {
  public:
    int Show(const vcl::MessageRecord& box) override {
        std::fprintf(stderr, "[%s] %s\n", box.caption.c_str(), box.text.c_str());
        return vcl::idOK;
    }
};

TEST_F(FlashJobTest, ImageNoLargerThanTheBootAreaEndsTheProgramWhenSkipped) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<uint8_t> image = SmallLayout2Image(kBoot);
    EXPECT_EXIT(
        {
            Ready(Projector(sim::kChip2MbBoot, true), image, true);
            EchoingBoxes echo;
            vcl::SetMessageBoxBackend(&echo);
            FormOstrel->btnFlash->Click();
        },
        ::testing::ExitedWithCode(1), R"(\[Error\] Image size \(4000\) < Bootsize \(4000\))");
}

}  // namespace
}  // namespace apptest
