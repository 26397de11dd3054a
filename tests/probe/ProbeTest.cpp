// OstrelProbe's window against the virtual projector: its layout, the three stages of
// the guide, the mode-switch test and closing.
#include <gtest/gtest.h>

#include "app/shell/AboutBox.h"
#include "probe/ProbeWindow.h"
#include "tests/app/WindowFixture.h"
#include "tests/shell/WholeTexts.h"
#include "usb/StatusText.h"

#include <QTimer>

namespace apptest {
namespace {

using namespace vcl;
using probe::TFormOstrel;
using sim::Command;

// A memo's state in the guide: Highlighted marks the stage to act on, and Greyed marks any other
// stage.
enum class Look { Highlighted, Greyed };

// Highlighted means black bold text and Greyed means gray text with no style; a memo matching
// neither fails the test through EXPECT_TRUE, and is then reported as Greyed.
Look LookOf(const TMemo* memo) {
    const bool highlighted =
        memo->Font()->Color() == clBlack && memo->Font()->Style() == TFontStyles{fsBold};
    const bool greyed = memo->Font()->Color() == clGray && memo->Font()->Style().Empty();
    EXPECT_TRUE(highlighted || greyed);
    return highlighted ? Look::Highlighted : Look::Greyed;
}

// The fixture for the probe window; each test opens its own form, and TearDown deletes it so the
// next test starts with none.
class Probe : public WindowTest {
  protected:
    Probe() : WindowTest("ostrel-probe") {}

    // The probe's test state is reset and the density is pinned at 96 pixels per inch before any
    // form exists, so every test that does not set its own density gets the 96 row of kDensities.
    void SetUp() override {
        WindowTest::SetUp();
        probe::ResetProbeTest();
        Screen->SetPixelsPerInchForTest(96);
    }
    // The density override is cleared, then the form is deleted and the probe state reset before
    // the base teardown runs; the pointer is nulled so a later Open or teardown never touches the
    // deleted form.
    void TearDown() override {
        Screen->SetPixelsPerInchForTest(std::nullopt);
        delete probe::FormOstrel;
        probe::FormOstrel = nullptr;
        probe::ResetProbeTest();
        WindowTest::TearDown();
    }

    // CreateForm is expected to store the new window in probe::FormOstrel, which is dereferenced
    // at once, so Open must come before Form, StatusTick or TestTick.
    TFormOstrel& Open() {
        Application->CreateForm(probe::FormOstrel);
        return *probe::FormOstrel;
    }
    TFormOstrel& Form() { return *probe::FormOstrel; }
    // Both ticks call the timer handlers directly, so a test steps the guide one round at a time
    // instead of waiting on real timers.
    void StatusTick() { Form().timerStatusTimer(Form().timerStatus); }
    void TestTick() { Form().TimerTestOstrelTimer(Form().TimerTestOstrel); }

    // Which memo is highlighted (1 to 3), 0 when none, -1 when more than one.
    int Step() {
        // step moves from 0 to the memo's number on the first highlight, and any later highlight
        // makes it -1 for good. For example, Memo1 and Memo3 highlighted give 1, then -1.
        int step = 0;
        const TMemo* memos[] = {Form().Memo1, Form().Memo2, Form().Memo3};
        for (int i = 0; i < 3; ++i) {
            if (LookOf(memos[i]) == Look::Highlighted) {
                step = step == 0 ? i + 1 : -1;
            }
        }
        return step;
    }

    // A projector that starts in bootloader mode, which the window shows as stage 3, the Ostrel
    // mode.
    static sim::ProjectorConfig InOstrelMode() {
        sim::ProjectorConfig config;
        config.startMode = sim::Mode::Bootloader;
        return config;
    }

    // Stage 2 reached and Check pressed.
    sim::Projector& Checked(const sim::ProjectorConfig& config = {}) {
        // The single status tick after plugging brings the window to stage 2, where Check is
        // enabled, before the click.
        Open();
        sim::Projector& projector = Plug(config);
        StatusTick();
        Form().btnCheckOstrel->Click();
        return projector;
    }
};

// The window's sizes are given at 120 pixels per inch and scaled to the screen's.
struct DensityRow {
    int pixelsPerInch;
    int clientWidth, clientHeight;
    int checkWidth, closeWidth, buttonHeight;
    int fontHeight;
};

// Each row holds the 120-pixel layout scaled to its density, with edges rounded one by one. At 96
// the client area is 633×0.8=506.4→506 by 447×0.8=357.6→358, the button height is 49×0.8=39.2→39
// and the font height is -13×0.8=-10.4→-10. Close comes out 77 wide, not 97×0.8=77.6→78, because
// its two edges are rounded separately.
const DensityRow kDensities[] = {
    {96, 506, 358, 79, 77, 39, -10},  // edges are scaled: Close spans 394 to 471
    {120, 633, 447, 99, 97, 49, -13},
};

// Bounds are relative to the parent, so each parent's offset is added, stopping below the form
// itself. The form's own Left and Top are screen positions and would spoil the result. A memo at
// Left 10 inside a group box at Left 100 gives Left 110 on the form.
TRect OnForm(const TControl* control, const TControl* form) {
    TRect place = control->Bounds();
    for (const TControl* parent = control->Parent(); parent != nullptr && parent != form;
         parent = parent->Parent()) {
        place.Left += parent->Left();
        place.Right += parent->Left();
        place.Top += parent->Top();
        place.Bottom += parent->Top();
    }
    return place;
}

// Strict comparisons, so rectangles that only share an edge, such as a.Right == b.Left, do not
// count as overlapping.
bool Overlap(const TRect& a, const TRect& b) {
    return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

TEST_F(Probe, WindowIsLaidOutAt120DpiAndScaledToTheScreen) {
    // Each row opens a fresh form at its density; SCOPED_TRACE adds the density to every failure
    // inside the loop.
    for (const DensityRow& row : kDensities) {
        SCOPED_TRACE(row.pixelsPerInch);
        Screen->SetPixelsPerInchForTest(row.pixelsPerInch);
        TFormOstrel& form = Open();
        EXPECT_EQ(form.ClientWidth(), row.clientWidth);
        EXPECT_EQ(form.ClientHeight(), row.clientHeight);
        EXPECT_EQ(form.Font()->Height(), row.fontHeight);
        EXPECT_EQ(form.btnCheckOstrel->Width(), row.checkWidth);
        EXPECT_EQ(form.btnClose->Width(), row.closeWidth);
        EXPECT_EQ(form.btnCheckOstrel->Height(), row.buttonHeight);
        EXPECT_EQ(form.btnClose->Height(), row.buttonHeight);
        for (const TMemo* memo : {form.Memo1, form.Memo2, form.Memo3}) {
            EXPECT_EQ(memo->Font()->Height(), row.fontHeight);
        }
        // Centred with the scaled size.
        EXPECT_EQ(form.Left(), 1025 / 2 - form.Width() / 2);
        // Integer division halves both terms, so at 120 the Top is 384 - Height/2 and the Left is
        // 512 - Width/2.
        EXPECT_EQ(form.Top(), 769 / 2 - form.Height() / 2);

        // Whatever the density, the parts keep their arrangement: everything inside the
        // window, the logo column at the left, the memos side by side under "Status",
        // Check under the second memo and Close under the third.
        const TRect memos[] = {OnForm(form.Memo1, &form), OnForm(form.Memo2, &form),
                               OnForm(form.Memo3, &form)};
        const TRect status = OnForm(form.GroupBoxTarget, &form);
        const TRect logo = OnForm(form.ImageOEMLogo, &form);
        for (const TControl* control :
             {static_cast<TControl*>(form.ImageOEMLogo), static_cast<TControl*>(form.lblConnection),
              static_cast<TControl*>(form.editUSB), static_cast<TControl*>(form.lblWinVer),
              static_cast<TControl*>(form.GroupBoxTarget), static_cast<TControl*>(form.Memo1),
              static_cast<TControl*>(form.Memo2), static_cast<TControl*>(form.Memo3),
              static_cast<TControl*>(form.btnCheckOstrel), static_cast<TControl*>(form.btnClose)}) {
            const TRect place = OnForm(control, &form);
            EXPECT_GE(place.Left, 0);
            EXPECT_GE(place.Top, 0);
            EXPECT_LE(place.Right, form.ClientWidth());
            EXPECT_LE(place.Bottom, form.ClientHeight());
            // Only the logo may lie left of the logo's right edge, since it is the column itself.
            if (control != form.ImageOEMLogo) {
                EXPECT_GE(place.Left, logo.Right);
            }
        }
        // The memos must sit below the Status group box, and each must start at or after the right
        // edge of the one before it.
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE(memos[i].Top, status.Bottom);
            if (i > 0) {
                EXPECT_GE(memos[i].Left, memos[i - 1].Right);
            }
        }
        const TRect check = OnForm(form.btnCheckOstrel, &form);
        const TRect close = OnForm(form.btnClose, &form);
        // Each button must sit under its memo and inside that memo's horizontal span.
        EXPECT_GE(check.Top, memos[1].Bottom);
        EXPECT_GE(check.Left, memos[1].Left);
        EXPECT_LE(check.Right, memos[1].Right);
        EXPECT_GE(close.Top, memos[2].Bottom);
        EXPECT_GE(close.Left, memos[2].Left);
        EXPECT_LE(close.Right, memos[2].Right);
        // The USB field must stay clear of the Status group box at every density.
        EXPECT_FALSE(Overlap(OnForm(form.editUSB, &form), status));

        // Cleanup for the next row: the form is deleted and USB closed, so the next Open creates
        // and opens everything again; TearDown only handles the form that is left at the end.
        delete probe::FormOstrel;
        probe::FormOstrel = nullptr;
        lnk::MyUSBclose();
    }
}

// The state straight after creation: only stage 1 is black, Check is disabled, the status and
// USB-open timers run, the switch timer waits for Check, and USB is already open.
TEST_F(Probe, WindowCaptionMemosAndControlsAtStart) {
    TFormOstrel& form = Open();
    EXPECT_EQ(form.Caption(), "Projector Ostrel  Driver Test   Release: 5.2  Revision: 1.24H2 ");
    EXPECT_EQ(form.BorderStyle(), bsSingle);
    EXPECT_EQ(form.BorderIcons(), TBorderIcons{biMinimize});

    EXPECT_EQ(form.Memo1->Lines()->Lines(),
              (std::vector<std::string>{
                  "Connect USB to", "projector and press ", "<Enter + Power> ", "for 3 seconds at ",
                  "standby mode on ", "projector to activate ", "Projector Control. ", "",
                  "This activate the ", "install wizard if the ", "driver is not installed!"}));
    EXPECT_EQ(form.Memo2->Lines()->Lines(),
              (std::vector<std::string>{
                  "After Projector Control", "driver installed, press ", "Check button below to ",
                  "bring the projector into", "Ostrel mode.", "", "This will active the ",
                  "driver install wizard", "twice if the driver not", "installed yet!"}));
    EXPECT_EQ(form.Memo3->Lines()->Lines(),
              (std::vector<std::string>{"Press the Close button", "to exit the test.", "",
                                        "Your USB driver now ", "installed and is ready for",
                                        "Ostrel upgrade!", "", "Power off the projector",
                                        "after this test!"}));
    for (const TMemo* memo : {form.Memo1, form.Memo2, form.Memo3}) {
        EXPECT_EQ(memo->Color(), clSilver);
        EXPECT_EQ(memo->Font()->Name(), "Arial");
    }
    EXPECT_EQ(form.Memo1->Font()->Color(), clBlack);
    EXPECT_EQ(form.Memo2->Font()->Color(), clGray);
    EXPECT_EQ(form.Memo3->Font()->Color(), clGray);

    EXPECT_EQ(form.btnCheckOstrel->Caption(), "Check");
    EXPECT_FALSE(form.btnCheckOstrel->Enabled());
    EXPECT_EQ(form.btnClose->Caption(), "Close");
    EXPECT_EQ(form.editUSB->Text(), "USB");
    EXPECT_FALSE(form.editUSB->Enabled());
    // The start caption differs from the "Wait USB Connection!" set by the first status tick with
    // no projector attached.
    EXPECT_EQ(form.lblTarget->Caption(), "Waiting USB Connection !");
    EXPECT_TRUE(form.lblWinVer->Visible());
    for (const TControl* hidden :
         {static_cast<TControl*>(form.btnEnterBootLoader), static_cast<TControl*>(form.btnExitBL),
          static_cast<TControl*>(form.btnUSBopen), static_cast<TControl*>(form.lblMsg)}) {
        EXPECT_FALSE(hidden->Visible());
    }
    EXPECT_TRUE(form.timerStatus->Enabled());
    EXPECT_TRUE(form.timerUSBopen->Enabled());
    EXPECT_FALSE(form.TimerTestOstrel->Enabled());
    EXPECT_TRUE(lnk::usbOpen.load());
}

// For each density, no text may be cut off in the three states the window passes through: waiting,
// attached, and in Ostrel mode.
TEST_F(Probe, EveryTextShowsWholeAtBothDensities) {
    for (const int pixelsPerInch : {96, 120}) {
        SCOPED_TRACE(pixelsPerInch);
        Screen->SetPixelsPerInchForTest(pixelsPerInch);
        TFormOstrel& form = Open();
        form.Show();
        StatusTick();
        EXPECT_EQ(shelltest::CutTexts(form), std::vector<std::string>{}) << "waiting";
        Plug();
        StatusTick();
        ASSERT_TRUE(form.lblResolution->Visible());
        EXPECT_EQ(shelltest::CutTexts(form), std::vector<std::string>{}) << "attached";
        sim::ProjectorConfig ostrelMode = InOstrelMode();
        Plug(ostrelMode);
        StatusTick();
        // The message is set and shown by hand here, since in a real run it only appears after a
        // switch-timer tick.
        form.lblMsg->SetCaption(probe::kEnteredText);
        form.lblMsg->Show();
        ASSERT_EQ(form.lblSerial->Caption(), "Serial:(0x3)SIM-000001");
        EXPECT_EQ(shelltest::CutTexts(form), std::vector<std::string>{}) << "in Ostrel mode";
        form.Hide();
        delete probe::FormOstrel;
        probe::FormOstrel = nullptr;
        lnk::MyUSBclose();
        // The projector and the shared projector info are cleared as well, so the second density
        // starts again with nothing attached.
        projector_.reset();
        shell::ResetProjectorInfo();
    }
}

TEST_F(Probe, ReadsItsOwnUsbFile) {
    // The `.USB` file is named after OstrelProbe's executable.
    std::filesystem::rename(UsbFilePath(), folder_ / "bin" / "ostrel.USB");
    // With its file moved to another executable's name, the probe finds none of its own, leaves
    // USB closed and reports the missing INI.
    Open();
    EXPECT_FALSE(lnk::usbOpen.load());
    EXPECT_TRUE(Shown("No INI file found! USB will not work!"));
}

// With nothing plugged in, a status tick keeps the first memo highlighted and Check disabled.
TEST_F(Probe, StageOneWhileNoProjectorIsAttached) {
    TFormOstrel& form = Open();
    StatusTick();
    EXPECT_EQ(Step(), 1);
    EXPECT_FALSE(form.btnCheckOstrel->Enabled());
    EXPECT_EQ(form.lblTarget->Caption(), "Wait USB Connection!");
}

// One status tick after plugging shows the projector's identity, resolution and life, and moves
// the highlight to the second memo.
TEST_F(Probe, StageTwoShowsTheIdentityAndEnablesCheck) {
    TFormOstrel& form = Open();
    Plug();
    StatusTick();
    EXPECT_EQ(Step(), 2);
    EXPECT_TRUE(form.btnCheckOstrel->Enabled());
    EXPECT_EQ(form.lblTarget->Caption(), "Attached:(0x1501)(0x5010)(0x0)Virtual Optics");
    EXPECT_TRUE(form.lblResolution->Visible());
    EXPECT_EQ(form.lblUnitLife->Caption(), "Life:0002:05");
}

TEST_F(Probe, CheckSwitchesToOstrelModeAndStageThreeFollows) {
    // Off the bus for a whole real second while it restarts: the checks made in that
    // window must not find it back already, however slow the build (sanitizers, load).
    sim::ProjectorConfig config;
    // A very long restart keeps the projector detached through the checks below, so the detached
    // state is seen however slowly they run.
    config.timing.restartMs = 100000;
    sim::Projector& projector = Checked(config);
    TFormOstrel& form = Form();
    // Check starts the switch timer, sets the request flag, greys Memo2 and disables itself.
    EXPECT_TRUE(form.TimerTestOstrel->Enabled());
    EXPECT_TRUE(probe::checkRequested);
    EXPECT_EQ(LookOf(form.Memo2), Look::Greyed);
    EXPECT_FALSE(form.btnCheckOstrel->Enabled());

    // The first switch tick sends EnterBootloader once and moves testStep to 1.
    TestTick();
    EXPECT_EQ(probe::testStep, 1);
    EXPECT_EQ(form.lblMsg->Caption(), "Switching to Ostrel mode...           ");
    EXPECT_TRUE(form.lblMsg->Visible());
    EXPECT_EQ(CountOf(projector, Command::EnterBootloader), 1u);

    // While the projector restarts the memos keep their state.
    ASSERT_TRUE(WaitUntil([] { return !lnk::attached.load(); }));
    // While detached, a status tick highlights no memo, and a switch tick leaves testStep at 1
    // without sending again.
    StatusTick();
    EXPECT_EQ(form.lblTarget->Caption(), "Wait USB Connection!");
    EXPECT_EQ(Step(), 0);
    TestTick();
    EXPECT_EQ(probe::testStep, 1);

    // Once it is back in bootloader mode, stage 3 shows; the next switch tick reports entry, and
    // the one after clears the request. The command count staying at 1 shows nothing was sent
    // twice.
    WaitForAttach(sim::Mode::Bootloader);
    StatusTick();
    EXPECT_EQ(Step(), 3);
    EXPECT_FALSE(form.btnCheckOstrel->Enabled());
    TestTick();
    EXPECT_EQ(probe::testStep, 2);
    EXPECT_EQ(form.lblMsg->Caption(), "Entered Ostrel mode!                  ");
    EXPECT_TRUE(probe::checkRequested);
    TestTick();
    EXPECT_FALSE(probe::checkRequested);
    EXPECT_EQ(CountOf(projector, Command::EnterBootloader), 1u);
    EXPECT_TRUE(boxes_.Boxes().empty());
}

// The same guide driven by the real timers, pumped until each condition holds or the limit passes.
TEST_F(Probe, TimersRunTheWholeGuide) {
    TFormOstrel& form = Open();
    sim::Projector& projector = Plug();
    ASSERT_TRUE(PumpUntil([&] { return form.btnCheckOstrel->Enabled(); }, 10000));
    form.btnCheckOstrel->Click();
    ASSERT_TRUE(PumpUntil([] { return probe::testStep == 2 && !probe::checkRequested; }, 20000));
    EXPECT_EQ(Step(), 3);
    EXPECT_EQ(projector.CurrentMode(), sim::Mode::Bootloader);
    EXPECT_EQ(form.editUSB->Text(), "USB ");
}

TEST_F(Probe, UnpluggingBeforeCheckReturnsToStageOne) {
    TFormOstrel& form = Open();
    Plug();
    StatusTick();
    // Unplugging before Check returns to stage 1 and hides the serial number.
    Unplug();
    StatusTick();
    EXPECT_EQ(Step(), 1);
    EXPECT_FALSE(form.btnCheckOstrel->Enabled());
    EXPECT_FALSE(form.lblSerial->Visible());
}

TEST_F(Probe, UnpluggingAfterCheckKeepsTheMemos) {
    Checked();
    Unplug();
    StatusTick();
    EXPECT_EQ(Form().lblTarget->Caption(), "Wait USB Connection!");
    EXPECT_EQ(Step(), 0);  // Memo2 greyed by Check, Memo1 greyed by stage 2
    EXPECT_FALSE(Form().btnCheckOstrel->Enabled());
}

// A switch tick while detached resets testStep to 0 and sends nothing; once the projector is back
// in application mode, the next tick sends EnterBootloader exactly once.
TEST_F(Probe, TestTickAfterAnUnplugSendsNothingUntilTheProjectorIsBack) {
    sim::Projector& projector = Checked();
    Unplug();
    TestTick();
    EXPECT_EQ(probe::testStep, 0);
    EXPECT_EQ(CountOf(projector, Command::EnterBootloader), 0u);
    projector.Plug();
    WaitForAttach(sim::Mode::Application);
    TestTick();
    EXPECT_EQ(probe::testStep, 1);
    EXPECT_EQ(CountOf(projector, Command::EnterBootloader), 1u);
}

// After the guide ends, the projector is restarted into application mode; stage 2 and an enabled
// Check return, but with testStep already at 2, three more rounds of ticks send no second switch.
TEST_F(Probe, SecondCheckAfterStageThreeDoesNotSwitchAgain) {
    sim::Projector& projector = Checked();
    TestTick();
    WaitForAttach(sim::Mode::Bootloader);
    TestTick();
    TestTick();
    ASSERT_EQ(probe::testStep, 2);
    ASSERT_FALSE(probe::checkRequested);

    projector.Restart(sim::Mode::Application);
    ASSERT_TRUE(WaitUntil([] { return !lnk::attached.load(); }));
    WaitForAttach(sim::Mode::Application);
    StatusTick();
    EXPECT_EQ(Step(), 2);
    EXPECT_TRUE(Form().btnCheckOstrel->Enabled());
    Form().btnCheckOstrel->Click();
    EXPECT_FALSE(Form().btnCheckOstrel->Enabled());
    for (int i = 0; i < 3; ++i) {
        TestTick();
        StatusTick();
    }
    EXPECT_EQ(probe::testStep, 2);
    EXPECT_EQ(CountOf(projector, Command::EnterBootloader), 1u);
    EXPECT_EQ(projector.CurrentMode(), sim::Mode::Application);
}

// The projector ignores every EnterBootloader. The first tick reports the error code with its
// status text, and the second leaves testStep at 1 with the switching message still shown.
TEST_F(Probe, FailedSwitchStaysInStepOne) {
    sim::Projector& projector = Checked();
    sim::Faults faults;
    faults.ignore.command = Command::EnterBootloader;
    faults.ignore.count = sim::kForever;
    projector.SetFaults(faults);
    TestTick();
    EXPECT_TRUE(Shown(std::string("Entering Bootloader Error 20000015 (\"") +
                      usb::StatusText(0x20000015) + "\")"));
    TestTick();
    EXPECT_EQ(probe::testStep, 1);
    EXPECT_EQ(Form().lblMsg->Caption(), probe::kSwitchingText);
}

// Starting in bootloader mode skips straight to stage 3. Close takes at least 3500 ms by
// plat::NowMs, sends exactly ReadStatus and then ExitBootloader, hides the window and closes USB
// without any message box.
TEST_F(Probe, StartingInOstrelModeShowsStageThreeAndClosingSendsTheExit) {
    TFormOstrel& form = Open();
    sim::Projector& projector = Plug(InOstrelMode());
    StatusTick();
    EXPECT_EQ(Step(), 3);
    EXPECT_FALSE(form.btnCheckOstrel->Enabled());
    EXPECT_EQ(form.lblSerial->Caption(), "Serial:(0x3)SIM-000001");
    EXPECT_FALSE(form.lblConfig->Visible());

    form.Show();
    const uint64_t before = plat::NowMs();
    form.btnClose->Click();
    const uint64_t spent = plat::NowMs() - before;
    EXPECT_GE(spent, 3500u);
    EXPECT_FALSE(form.Visible());
    EXPECT_FALSE(lnk::usbOpen.load());
    EXPECT_EQ(Commands(projector),
              (std::vector<Command>{Command::ReadStatus, Command::ExitBootloader}));
    EXPECT_TRUE(boxes_.Boxes().empty());
}

// With the projector gone, Close still hides the window and closes USB, but sends no command and
// shows no box.
TEST_F(Probe, ClosingWithoutAProjectorSendsNothing) {
    TFormOstrel& form = Open();
    sim::Projector& projector = Plug();
    Unplug();
    form.Show();
    form.btnClose->Click();
    EXPECT_FALSE(form.Visible());
    EXPECT_FALSE(lnk::usbOpen.load());
    EXPECT_TRUE(projector.CommandLog().empty());
    EXPECT_TRUE(boxes_.Boxes().empty());
}

// A 0x7616 model with this logo address is flagged as that model, but its logo line stays hidden
// and logoReady stays false, while the unit life still shows.
TEST_F(Probe, LogoLineNeedsTheOffsetRuleOnEveryModel) {
    // Ostrel takes a 0x7616 projector's logo address as it comes; OstrelProbe checks it.
    sim::ProjectorConfig config = Model7616();
    config.information.logoAddress = 0xFE388000;
    TFormOstrel& form = Open();
    Plug(config);
    StatusTick();
    EXPECT_TRUE(lnk::model7616.load());
    EXPECT_FALSE(form.lblSplashAddress->Visible());
    EXPECT_FALSE(shell::logoReady);
    EXPECT_TRUE(form.lblUnitLife->Visible());
}

TEST_F(Probe, LogoPictureOpensTheSharedAboutBox) {
    TFormOstrel& form = Open();
    // The About box is created after the probe window and takes its product name from the window's
    // caption.
    Application->CreateForm(shell::AboutBox);
    EXPECT_EQ(shell::AboutBox->ProductName->Caption(), form.Caption());
    bool shown = false;
    // Queued with zero delay, the lambda runs from the event loop while Click is showing the box;
    // it records that the box is visible and presses OK so that Click returns.
    QTimer::singleShot(0, [&] {
        shown = shell::AboutBox->Visible();
        shell::AboutBox->OKButton->Click();
    });
    form.ImageOEMLogo->Click();
    EXPECT_TRUE(shown);
    delete shell::AboutBox;
    shell::AboutBox = nullptr;
}

}  // namespace
}  // namespace apptest

namespace {

// Registered during static initialisation so it is in place before any test runs; Google Test owns
// the environment object passed to it.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new apptest::ApplicationEnvironment);

}  // namespace
