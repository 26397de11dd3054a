// The connection monitor of Ostrel's window: the waiting count, the identity and the
// seven information lines, once per attach, and the way back to waiting.
#include <gtest/gtest.h>

#include "domain/info/InfoText.h"
#include "tests/app/OstrelFixture.h"

namespace apptest {
namespace {

using namespace vcl;
using ostrel::TFormOstrel;

using Monitor = OstrelWindow;

std::vector<TLabel*> InformationLines(TFormOstrel& form) {
    return {form.lblConfig,   form.lblVersion,       form.lblRelease,
            form.lblUnitLife, form.lblSplashAddress, form.lblResolution};
}

// Each direct call of the USB timer's handler stands for one tick. While nothing is attached, the
// box shows a wait count. An attach replaces it with "USB ", and a detach starts the count again
// from zero.
TEST_F(Monitor, ConnectionBoxCountsTheWaitAndRestartsAfterAnAttach) {
    TFormOstrel& form = Open();
    // The first tick already shows 0, so the count is shown before it grows: three ticks give 0, 1
    // and 2.
    for (const char* expected : {"Wait 0", "Wait 1", "Wait 2"}) {
        form.timerUSBopenTimer(form.timerUSBopen);
        EXPECT_EQ(form.editUSB->Text(), expected);
    }
    Plug();
    form.timerUSBopenTimer(form.timerUSBopen);
    EXPECT_EQ(form.editUSB->Text(), "USB ");
    Unplug();
    form.timerUSBopenTimer(form.timerUSBopen);
    // The count restarts at "Wait 0" after the detach rather than going on from the 3 it had
    // reached.
    EXPECT_EQ(form.editUSB->Text(), "Wait 0");
}

// Unlike the other tests, this one lets the form's own timers run through PumpUntil instead of
// calling their handlers.
TEST_F(Monitor, TimersFillTheWindowOnceTheProjectorAttaches) {
    TFormOstrel& form = Open();
    EXPECT_TRUE(PumpUntil(
        [&] {
            // rfind with position 0 is a prefix test. For "Wait 2", substr(5) is "2", so the wait
            // ends once the USB timer has ticked at least three times.
            const std::string text = form.editUSB->Text();
            return text.rfind("Wait ", 0) == 0 && std::stoi(text.substr(5)) >= 2;
        },
        10000));
    EXPECT_EQ(form.lblTarget->Caption(), "Wait USB Connection...");
    EXPECT_TRUE(form.lblKeyHelp->Visible());
    Plug();
    // The resolution line is the one waited on as the sign that the attach has been handled and
    // the window filled.
    EXPECT_TRUE(PumpUntil([&] { return form.lblResolution->Visible(); }, 10000));
    EXPECT_EQ(form.editUSB->Text(), "USB ");
    EXPECT_EQ(form.lblTarget->Caption().substr(0, 9), "Attached:");
    EXPECT_TRUE(form.timerFlashState->Enabled());
}

// The configuration and version bytes have their high bit set, so the expected lines show they
// print as signed values.
TEST_F(Monitor, IdentityAndInformationLinesHaveTheirFormats) {
    sim::ProjectorConfig config;
    // Only the first three configuration bytes reach the line: 0xFF prints as -1, 2 as 2 and 0x80
    // as -128. The fourth byte, 9, does not appear.
    config.information.configuration = {0xFF, 2, 0x80, 9};
    config.information.version = {3, 0, 0xFE, 7};
    config.information.width = 1280;
    config.information.height = 800;
    TFormOstrel& form = Open();
    Plug(config);
    Tick();

    EXPECT_EQ(form.lblTarget->Caption(), "Attached:(0x1501)(0x5010)(0x0)Virtual Optics");
    // The connection line shows whole: the serial line keeps its column on the
    // description's row rather than print over the maker's name.
    EXPECT_GE(form.lblSerial->Top(), form.lblTarget->Top() + form.lblTarget->Height());
    // In its normal mode the projector names no serial string (index 0).
    EXPECT_EQ(form.lblSerial->Caption(), "Serial:(0x0)" + lnk::AttachedStrings().serial);
    EXPECT_TRUE(form.lblSerial->Visible());
    EXPECT_EQ(form.lblMFG->Caption(), "Virtual Optics");
    EXPECT_EQ(form.lblProduct->Caption(), "Virtual Projector");
    EXPECT_FALSE(form.lblMFG->Visible());
    EXPECT_EQ(form.lblDeviceDsc->Caption(), lnk::AttachedDescription());
    EXPECT_EQ(form.lblDeviceDsc->Caption(), "XGA");
    EXPECT_TRUE(form.lblDeviceDsc->Visible());
    EXPECT_FALSE(form.lblKeyHelp->Visible());
    EXPECT_FALSE(lnk::model7616.load());

    // The device answers the version's second query from the configuration's first byte.
    EXPECT_EQ(form.lblConfig->Caption(), "Config:-1.2.-128");
    // The second version byte is the configuration's 0xFF, shown as -1, not the version's own 0.
    // The third byte, 0xFE, prints as -2.
    EXPECT_EQ(form.lblVersion->Caption(), "Version:3.-1.-2.7");
    // The release line adds 2000 to the year and shows the last byte as a letter counted from 'A'.
    // The packed value 0x07030102 holds year 7, month 3, day 1 and letter 2, that is 'C'.
    EXPECT_EQ(form.lblRelease->Caption(), "Release:2007/03/01C");
    EXPECT_EQ(shell::deviceRelease, 0x07030102u);
    // The life of 125 is printed as hours and minutes: 125 / 60 = 2 and 125 % 60 = 5, giving
    // "0002:05".
    EXPECT_EQ(shell::unitLife, 125u);
    // The logo line keeps a trailing blank after the address.
    EXPECT_EQ(form.lblSplashAddress->Caption(), "Logo:0xFE380000 ");
    EXPECT_EQ(form.lblUnitLife->Caption(), "Life:0002:05");
    EXPECT_EQ(form.lblResolution->Caption(), "(1280X 800)");
    EXPECT_EQ(shell::displayWidth, 1280u);
    EXPECT_EQ(shell::displayHeight, 800u);
    for (TLabel* line : InformationLines(form)) {
        EXPECT_TRUE(line->Visible());
    }
    // 0xFE380000 is a usable logo address (see LogoLineOnlyForAUsableAddress). That makes the logo
    // ready and switches the open dialog to the logo filter.
    EXPECT_TRUE(shell::logoReady);
    EXPECT_EQ(form.OpenDialog->Filter(), ostrel::kLogoFilter);
    EXPECT_TRUE(form.timerFlashState->Enabled());
    EXPECT_FALSE(form.btnFlash->Enabled());  // no image loaded
    EXPECT_TRUE(boxes_.Boxes().empty());
}

// CommandLog is cumulative over the projector's life, so the counts after the second attach
// include those of the first.
TEST_F(Monitor, QueriesRunOncePerAttachAndAgainAfterWaiting) {
    TFormOstrel& form = Open();
    sim::Projector& projector = Plug();
    Tick();
    // This is the size of the log after the first attach's queries. Later ticks must not grow it.
    const size_t first = projector.CommandLog().size();
    EXPECT_EQ(CountOf(projector, sim::Command::ReadLogoAddress), 1u);
    EXPECT_EQ(CountOf(projector, sim::Command::ReadVersion), 3u);  // + one answered as config
    EXPECT_EQ(CountOf(projector, sim::Command::ReadConfig), 2u);
    // Two more ticks on the same attach send nothing; the queries are not repeated per tick.
    Tick();
    Tick();
    EXPECT_EQ(projector.CommandLog().size(), first);

    Unplug();
    Tick();
    EXPECT_FALSE(shell::infoShown);
    // The same projector is plugged back in. Its ReadLogoAddress count reaching 2 shows that the
    // new attach asks everything again.
    projector.Plug();
    WaitForAttach(sim::Mode::Application);
    Tick();
    EXPECT_EQ(CountOf(projector, sim::Command::ReadLogoAddress), 2u);
    EXPECT_TRUE(form.lblResolution->Visible());
}

// Start depends on two globals set directly here: the image check's imageValid and the job's busy
// flag. It is enabled only with a valid image and no busy job.
TEST_F(Monitor, StartIsEnabledForAValidImageWhileNoJobRuns) {
    TFormOstrel& form = Open();
    Plug();
    ostrel::imageCheck.imageValid = true;
    ostrel::FlashJob.busy = true;
    Tick();
    EXPECT_FALSE(form.btnFlash->Enabled());
    ostrel::FlashJob.busy = false;
    Tick();
    EXPECT_TRUE(form.btnFlash->Enabled());
}

// One case of the logo table. productId is the projector's, and shown says whether the logo line
// and the logo filter appear.
struct LogoRow {
    const char* name;
    uint16_t productId;
    uint32_t logoAddress;  // the projector's
    bool shown;
    bool answerFails = false;  // the logo address's answer fails its check
};

TEST_F(Monitor, LogoLineOnlyForAUsableAddress) {
    // 0xFE37FFFF lies one below 0xFE380000. 0xFE388000 has 0x8000 in its low 16 bits, so it is not
    // on a 64 KiB boundary. A 0x7616 projector is shown with 0xFD000000, outside the 0x5010
    // window.
    const LogoRow rows[] = {
        {"0x7616 at its own address", 0x7616, 0xFD000000, true},
        {"0x180000 into the window", 0x5010, 0xFE380000, true},
        {"0x190000 into the window", 0x5010, 0xFE390000, true},
        {"one byte short of 0x180000", 0x5010, 0xFE37FFFF, false},
        {"not on a 64 KiB boundary", 0x5010, 0xFE388000, false},
        {"no valid answer", 0x5010, 0xFE380000, false, true},
    };
    // One form serves every row; each row attaches, ticks and detaches.
    TFormOstrel& form = Open();
    for (const LogoRow& row : rows) {
        SCOPED_TRACE(row.name);
        sim::ProjectorConfig config;
        config.identity.productId = row.productId;
        config.information.logoAddress = row.logoAddress;
        // The filter is reset before each attach, so each row sees only what its own attach set.
        form.OpenDialog->SetFilter(ostrel::kInitialFilter);
        sim::Projector& projector = Plug(config);
        if (row.answerFails) {
            sim::Faults faults;
            // The checksum of the logo address's answer is spoiled, with kForever as the count.
            faults.corruptChecksum = {sim::Command::ReadLogoAddress, 0, sim::kForever};
            projector.SetFaults(faults);
        }
        Tick();
        // The 0x7616 flag follows the product id alone.
        EXPECT_EQ(lnk::model7616.load(), row.productId == 0x7616);
        // An answered address is kept even when the job cannot use it. Only a failed answer leaves
        // it empty.
        EXPECT_EQ(shell::logoAddress,
                  row.answerFails ? std::nullopt : std::optional<uint32_t>(row.logoAddress));
        EXPECT_EQ(shell::logoReady, row.shown);
        EXPECT_EQ(form.OpenDialog->Filter(),
                  row.shown ? ostrel::kLogoFilter : ostrel::kInitialFilter);
        // An address not answered shows as unknown; one the job cannot use shows not at all.
        EXPECT_EQ(form.lblSplashAddress->Visible(), row.shown || row.answerFails);
        if (row.shown || row.answerFails) {
            EXPECT_EQ(form.lblSplashAddress->Caption(),
                      row.shown ? shell::LogoLine(row.logoAddress) : "Logo:unknown");
        }
        EXPECT_TRUE(form.lblUnitLife->Visible());
        // The detach and the tick bring the window back to waiting before the next row plugs.
        Unplug();
        Tick();
    }
}

TEST_F(Monitor, FailedQueriesShowAsUnknown) {
    TFormOstrel& form = Open();
    sim::Projector& projector = Plug();
    sim::Faults faults;
    // The resolution query is never answered. The line then reads "(DMD Unknown!)" and the display
    // size stays at 1024 by 768.
    faults.ignore.command = sim::Command::ReadResolution;
    faults.ignore.count = sim::kForever;
    projector.SetFaults(faults);
    Tick();
    EXPECT_EQ(form.lblResolution->Caption(), "(DMD Unknown!)");
    EXPECT_TRUE(form.lblResolution->Visible());
    EXPECT_EQ(shell::displayWidth, 1024u);
    EXPECT_EQ(shell::displayHeight, 768u);
    EXPECT_FALSE(boxes_.Boxes().empty());  // the transaction's own message

    // A failed logo query leaves the logo and the life line unknown: the life query is
    // not sent after it.
    Unplug();
    Tick();
    // The faults are cleared first, so the second attach fails only its logo query.
    faults = {};
    faults.ignore.command = sim::Command::ReadLogoAddress;
    faults.ignore.count = sim::kForever;
    projector.SetFaults(faults);
    projector.Plug();
    WaitForAttach(sim::Mode::Application);
    Tick();
    EXPECT_EQ(form.lblSplashAddress->Caption(), "Logo:unknown");
    EXPECT_EQ(form.lblUnitLife->Caption(), "Life:unknown");
    EXPECT_TRUE(form.lblSplashAddress->Visible());
    EXPECT_TRUE(form.lblUnitLife->Visible());
    EXPECT_FALSE(shell::logoReady);
    EXPECT_FALSE(shell::logoAddress.has_value());
    EXPECT_FALSE(shell::unitLife.has_value());
    // The log still holds the first attach's one ReadUnitLife. No second one means the life query
    // was skipped after the failed logo query.
    EXPECT_EQ(CountOf(projector, sim::Command::ReadUnitLife), 1u);  // from the first attach
    EXPECT_TRUE(form.lblResolution->Visible());
}

// The six information lines as a projector of `info` that answered everything shows them.
std::vector<std::string> AnsweredLines(const sim::Information& info) {
    // The record mirrors the device, which answers the version's second byte from the
    // configuration's first byte. The expected version line therefore takes configuration[0]
    // there.
    const lnk::InfoRecord version{info.version[0], info.configuration[0], info.version[2],
                                  info.version[3]};
    // The lines come in the order of InformationLines, so LineTexts can be compared with them
    // index by index.
    return {shell::ConfigLine(info.configuration),
            shell::VersionLine(version),
            shell::ReleaseLine(info.release),
            shell::LifeLine(info.unitLife),
            shell::LogoLine(info.logoAddress),
            shell::ResolutionLine(lnk::Resolution{info.width, info.height})};
}

// A hidden line turns into "(hidden)", so one vector compares both each line's visibility and its
// caption.
std::vector<std::string> LineTexts(TFormOstrel& form) {
    std::vector<std::string> texts;
    for (TLabel* line : InformationLines(form)) {
        texts.push_back(line->Visible() ? line->Caption() : "(hidden)");
    }
    return texts;
}

// One injected fault on one command: the answer is either cut short or fails its check.
struct UnansweredRow {
    const char* name;
    sim::Command command;
    bool shorten;  // else the answer fails its check
    // Indexes into the lines (config, version, release, life, logo, resolution) that
    // show unknown.
    std::vector<size_t> unknown;
};

TEST_F(Monitor, AQueryNotAnsweredShowsAsUnknownNeverAsZeros) {
    const std::vector<std::string> unknownTexts = {"Config:unknown",  "Version:unknown",
                                                   "Release:unknown", "Life:unknown",
                                                   "Logo:unknown",    "(DMD Unknown!)"};
    // A fault on ReadConfig makes both the config line (0) and the version line (1) unknown, since
    // the version takes its second byte from it.
    const UnansweredRow rows[] = {
        // 0x6B is both the configuration and the version's second byte.
        {"configuration cut short", sim::Command::ReadConfig, true, {0, 1}},
        {"version fails its check", sim::Command::ReadVersion, false, {1}},
        {"release cut short", sim::Command::ReadReleaseDate, true, {2}},
        {"release fails its check", sim::Command::ReadReleaseDate, false, {2}},
        {"unit life cut short", sim::Command::ReadUnitLife, true, {3}},
        {"logo address cut short", sim::Command::ReadLogoAddress, true, {4}},
        {"resolution cut short", sim::Command::ReadResolution, true, {5}},
    };
    TFormOstrel& form = Open();
    sim::ProjectorConfig config;
    config.information.width = 1280;
    config.information.height = 800;
    // Each row plugs a fresh projector and sets its faults before the tick that runs the queries.
    for (const UnansweredRow& row : rows) {
        SCOPED_TRACE(row.name);
        sim::Projector& projector = Plug(config);
        sim::Faults faults;
        (row.shorten ? faults.shortenAnswer : faults.corruptChecksum) = {row.command, 0,
                                                                         sim::kForever};
        projector.SetFaults(faults);
        Tick();
        // The expected lines start from a fully answered projector. Only the listed indexes are
        // swapped for their unknown texts, so every other line must stay unchanged.
        std::vector<std::string> expected = AnsweredLines(config.information);
        for (const size_t i : row.unknown) {
            expected[i] = unknownTexts[i];
        }
        EXPECT_EQ(LineTexts(form), expected);
        // Each shell value is left empty, or at its fallback, only when its own command fails.
        const bool releaseUnknown = row.command == sim::Command::ReadReleaseDate;
        EXPECT_EQ(shell::deviceRelease.has_value(), !releaseUnknown);
        EXPECT_EQ(shell::unitLife.has_value(), row.command != sim::Command::ReadUnitLife);
        EXPECT_EQ(shell::logoReady, row.command != sim::Command::ReadLogoAddress);
        const bool resolutionUnknown = row.command == sim::Command::ReadResolution;
        // When the resolution is unknown, the size falls back to 1024 by 768 instead of the
        // configured 1280 by 800.
        EXPECT_EQ(shell::displayWidth, resolutionUnknown ? 1024u : 1280u);
        EXPECT_EQ(shell::displayHeight, resolutionUnknown ? 768u : 800u);
        Unplug();
        Tick();
    }
}

TEST_F(Monitor, ANewAttachNeverShowsTheLastProjectorsRecord) {
    sim::ProjectorConfig first;
    first.information.width = 1280;
    first.information.height = 800;
    // Release {9, 12, 24, 1} shows as "2009/12/24B": year 2000 + 9, with letter 1 after 'A'.
    first.information.release = {9, 12, 24, 1};
    TFormOstrel& form = Open();
    Plug(first);
    Tick();
    ASSERT_TRUE(shell::logoReady);
    ASSERT_EQ(form.lblRelease->Caption(), "Release:2009/12/24B");

    // Replaced within one tick by a projector in its bootloader, which is asked nothing.
    sim::ProjectorConfig inBootloader;
    inBootloader.startMode = sim::Mode::Bootloader;
    // Plug is called again without an Unplug and tick in between, so the change of projector
    // happens within one status tick.
    Plug(inBootloader);
    Tick();
    // A projector in its bootloader names serial string 3, so its serial line starts
    // "Serial:(0x3)".
    EXPECT_EQ(form.lblSerial->Caption().rfind("Serial:(0x3)", 0), 0u);
    EXPECT_EQ(LineTexts(form), std::vector<std::string>(6, "(hidden)"));
    EXPECT_FALSE(shell::deviceRelease.has_value());
    EXPECT_FALSE(shell::logoReady);
    EXPECT_FALSE(shell::logoAddress.has_value());
    EXPECT_FALSE(shell::unitLife.has_value());
    EXPECT_EQ(shell::displayWidth, 1024u) << "the size a logo is made for";

    // Then, again within one tick, by one that does not tell its resolution.
    sim::Projector& third = Plug();
    sim::Faults faults;
    faults.shortenAnswer = {sim::Command::ReadResolution, 0, sim::kForever};
    third.SetFaults(faults);
    Tick();
    // A single ReadResolution on the third projector shows it was queried as a new attach.
    EXPECT_EQ(CountOf(third, sim::Command::ReadResolution), 1u) << "asked as a new projector";
    // The release shown is the third projector's default, not the first projector's 2009 record.
    EXPECT_EQ(form.lblRelease->Caption(), "Release:2007/03/01C");
    EXPECT_EQ(form.lblResolution->Caption(), "(DMD Unknown!)");
    EXPECT_EQ(shell::displayWidth, 1024u);
    EXPECT_EQ(shell::displayHeight, 768u);
}

// In its bootloader the projector is identified from its attach alone, with serial string 3
// "SIM-000001". Its command log stays empty.
TEST_F(Monitor, OstrelModeShowsIdentityButSendsNoQueries) {
    sim::ProjectorConfig config;
    config.startMode = sim::Mode::Bootloader;
    TFormOstrel& form = Open();
    sim::Projector& projector = Plug(config);
    Tick();
    EXPECT_EQ(form.lblTarget->Caption(), "Attached:(0x1501)(0x5010)(0x0)Virtual Optics");
    EXPECT_EQ(form.lblSerial->Caption(), "Serial:(0x3)SIM-000001");
    EXPECT_TRUE(form.lblSerial->Visible());
    for (TLabel* line : InformationLines(form)) {
        EXPECT_FALSE(line->Visible());
    }
    EXPECT_TRUE(projector.CommandLog().empty());
    EXPECT_FALSE(shell::infoShown);
}

TEST_F(Monitor, DetachReturnsToWaitingWithTheKeyHelp) {
    TFormOstrel& form = Open();
    Plug();
    Tick();
    // lblMsg is shown and the description clicked before the detach. This lets the test check that
    // the detach hides the manufacturer and product lines but leaves the job's message line alone.
    form.lblMsg->Show();
    form.lblDeviceDscClick(form.lblDeviceDsc);
    Unplug();
    Tick();
    EXPECT_EQ(form.lblTarget->Caption(), "Wait USB Connection...");
    EXPECT_EQ(form.lblKeyHelp->Caption(),
              "Press <Enter + Power> for 3 seconds at standby mode to start!");
    EXPECT_TRUE(form.lblKeyHelp->Visible());
    for (TLabel* line : {form.lblMFG, form.lblProduct, form.lblSerial, form.lblDeviceDsc}) {
        EXPECT_FALSE(line->Visible());
    }
    for (TLabel* line : InformationLines(form)) {
        EXPECT_FALSE(line->Visible());
    }
    EXPECT_TRUE(form.lblMsg->Visible());  // the job's line is the job's
    EXPECT_FALSE(form.btnFlash->Enabled());
    EXPECT_FALSE(form.timerFlashState->Enabled());
    EXPECT_FALSE(lnk::identityShown.load());
    EXPECT_FALSE(shell::infoShown);

    // While a job waits for programming mode the key help is the user's way there;
    // once it erases or writes, the help has nothing to offer.
    ostrel::FlashJob.busy = true;
    ostrel::FlashJob.state = ostrel::JobState::AwaitProgramming;
    Tick();
    EXPECT_TRUE(form.lblKeyHelp->Visible());
    ostrel::FlashJob.state = ostrel::JobState::Writing;
    Tick();
    EXPECT_FALSE(form.lblKeyHelp->Visible());
}

TEST_F(Monitor, ClickingTheDescriptionTogglesManufacturerAndProduct) {
    TFormOstrel& form = Open();
    Plug();
    Tick();
    // Each click flips the manufacturer and product lines together.
    form.lblDeviceDsc->Click();
    EXPECT_TRUE(form.lblMFG->Visible());
    EXPECT_TRUE(form.lblProduct->Visible());
    form.lblDeviceDsc->Click();
    EXPECT_FALSE(form.lblMFG->Visible());
    EXPECT_FALSE(form.lblProduct->Visible());
}

// The first ReadConfig is ignored, so a message box opens during the queries. The box's 5000 think
// time lets the timers keep ticking while it is open.
TEST_F(Monitor, BoxDuringTheQueriesDoesNotRepeatThemInNestedTicks) {
    TFormOstrel& form = Open();
    sim::Projector& projector = Plug();
    sim::Faults faults;
    faults.ignore.command = sim::Command::ReadConfig;
    faults.ignore.count = 1;
    projector.SetFaults(faults);
    boxes_.SetThinkTimeMs(5000);  // timers keep ticking while the box is open
    Tick();
    EXPECT_FALSE(boxes_.Boxes().empty());
    // The later queries were each sent once, so the ticks nested inside the box did not start the
    // queries over.
    EXPECT_EQ(CountOf(projector, sim::Command::ReadLogoAddress), 1u);
    EXPECT_EQ(CountOf(projector, sim::Command::ReadResolution), 1u);
    EXPECT_TRUE(form.lblResolution->Visible());
}

}  // namespace
}  // namespace apptest
