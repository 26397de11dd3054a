// Entering and leaving the bootloader from Ostrel's window, with each failure the
// handlers report.
#include <gtest/gtest.h>

#include "platform/drv/DrvStatus.h"
#include "tests/app/OstrelFixture.h"
#include "tests/app/WriteFaultPort.h"
#include "usb/StatusText.h"

namespace apptest {
namespace {

using namespace vcl;
using sim::Command;

// Fixture for the enter and exit buttons. The projector uses a WriteFaultPort, so single exit
// writes can be made to fail.
class Bootloader : public OstrelWindow {
  protected:
    // Attaches a projector in `mode`, its identity shown, the command log empty.
    sim::Projector& Ready(sim::ProjectorConfig config = {}) {
        Open();
        sim::Projector& projector = Plug(config, port_);
        // Tick lets the window read the projector's identity. The log and boxes are then cleared
        // so each test sees only what its own handler sends and shows.
        Tick();
        projector.ClearCommandLog();
        boxes_.Clear();
        return projector;
    }
    static sim::ProjectorConfig InBootloader() {
        sim::ProjectorConfig config;
        config.startMode = sim::Mode::Bootloader;
        return config;
    }
    // A fault that makes the projector ignore every `command` (kForever), so the host waits for a
    // reply in vain.
    static sim::Faults Ignore(Command command) {
        sim::Faults faults;
        faults.ignore.command = command;
        faults.ignore.count = sim::kForever;
        return faults;
    }
    // Marks the status group so that a status refresh shows.
    void MarkStatus() {
        // Clears the shown flag and puts a marker in lblTarget. Refreshed then reports true only
        // if a status refresh overwrote the marker.
        lnk::identityShown = false;
        ostrel::FormOstrel->lblTarget->SetCaption("marker");
    }
    bool Refreshed() const { return ostrel::FormOstrel->lblTarget->Caption() != "marker"; }

    WriteFaultPort port_;
};

TEST_F(Bootloader, EnterSwitchesAnApplicationToOstrelMode) {
    sim::Projector& projector = Ready();
    const uint64_t before = plat::NowMs();
    ostrel::FormOstrel->btnEnterBootLoader->Click();
    // The click blocks for the enter command's built-in wait of at least 1000 ms before returning.
    EXPECT_GE(plat::NowMs() - before, 1000u);  // the command's own wait
    EXPECT_EQ(Commands(projector),
              (std::vector<Command>{Command::ReadStatus, Command::EnterBootloader}));
    EXPECT_TRUE(boxes_.Boxes().empty());
    WaitForAttach(sim::Mode::Bootloader);
}

TEST_F(Bootloader, EnterWhenTheBootloaderRunsSendsNothingMore) {
    sim::Projector& projector = Ready(InBootloader());
    // Calls the handler directly with a null sender, which the handler must accept like a button
    // click.
    ostrel::FormOstrel->btnEnterBootLoaderClick(nullptr);
    EXPECT_EQ(Commands(projector), std::vector<Command>{Command::ReadStatus});
    EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(Bootloader, EnterWithAFailedStatusReadReportsNotReadyWithStatusZero) {
    sim::Projector& projector = Ready();
    projector.SetFaults(Ignore(Command::ReadStatus));
    ostrel::FormOstrel->btnEnterBootLoaderClick(nullptr);
    EXPECT_EQ(CountOf(projector, Command::EnterBootloader), 0u);
    ASSERT_FALSE(boxes_.Boxes().empty());
    const MessageRecord last = boxes_.Boxes().back();
    // The status read failed, so the box reports status 0 together with its description text.
    EXPECT_EQ(last.text, "Projector not ready 0 (\"Success\")");
    EXPECT_EQ(last.caption, "Flash read status");
    EXPECT_EQ(last.kind, BoxKind::Plain);
}

TEST_F(Bootloader, EnterOnA7616ThatAnswersZeroStillSwitches) {
    // The 0x7616 application reports status 0, which stands for "ready to switch".
    sim::Projector& projector = Ready(Model7616());
    // Precondition: the window must have recognised the 0x7616 model, or the zero status would be
    // refused as "not ready".
    ASSERT_TRUE(lnk::model7616.load());
    ostrel::FormOstrel->btnEnterBootLoaderClick(nullptr);
    EXPECT_EQ(CountOf(projector, Command::EnterBootloader), 1u);
    EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(Bootloader, FailedEnterIsReportedInTheApplicationsBox) {
    sim::Projector& projector = Ready();
    projector.SetFaults(Ignore(Command::EnterBootloader));
    ostrel::FormOstrel->btnEnterBootLoaderClick(nullptr);
    ASSERT_FALSE(boxes_.Boxes().empty());
    const MessageRecord last = boxes_.Boxes().back();
    // The timeout from the ignored command is shown as the fixed code followed by usb::StatusText
    // of drv::kTimeout.
    EXPECT_EQ(last.text, std::string("Entering Bootloader Error 20000015 (\"") +
                             usb::StatusText(drv::kTimeout) + "\")");
    EXPECT_EQ(last.caption, "Error");
    EXPECT_EQ(last.kind, BoxKind::Application);
}

TEST_F(Bootloader, FailedEnterOnA7616ShowsNothingOfItsOwn) {
    sim::Projector& projector = Ready(Model7616());
    projector.SetFaults(Ignore(Command::EnterBootloader));
    ostrel::FormOstrel->btnEnterBootLoaderClick(nullptr);
    EXPECT_EQ(CountOf(projector, Command::EnterBootloader), 1u);
    // Other boxes may appear here; only the "Entering Bootloader Error" text must be absent from
    // all of them.
    for (const std::string& text : boxes_.Texts()) {
        EXPECT_EQ(text.find("Entering Bootloader Error"), std::string::npos) << text;
    }
}

TEST_F(Bootloader, ExitRestartsTheApplicationAndRefreshesTheStatus) {
    sim::Projector& projector = Ready(InBootloader());
    MarkStatus();
    ostrel::FormOstrel->btnExitBL->Click();
    EXPECT_EQ(Commands(projector),
              (std::vector<Command>{Command::ReadStatus, Command::ExitBootloader}));
    EXPECT_TRUE(boxes_.Boxes().empty());
    EXPECT_TRUE(Refreshed());
    // The restart reattaches in application mode; up to 10000 ms is allowed for it.
    EXPECT_TRUE(projector.WaitForAttach(sim::Mode::Application, 10000));
}

TEST_F(Bootloader, ExitWhileTheApplicationRunsSendsNothing) {
    sim::Projector& projector = Ready();
    MarkStatus();
    ostrel::FormOstrel->btnExitBLClick(nullptr);
    EXPECT_EQ(Commands(projector), std::vector<Command>{Command::ReadStatus});
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "Bootloader Not Ready!");
    EXPECT_EQ(boxes_.Boxes()[0].caption, "ReadBLStatus");
    EXPECT_FALSE(Refreshed());
}

// One exit case: the status the port returns for the exit write, whether the projector still
// receives it, and the boxes expected in order.
struct ExitRow {
    const char* name;
    uint32_t writeStatus;
    bool delivered;
    std::vector<std::pair<std::string, std::string>> boxes;  // text and caption, in order
};

TEST_F(Bootloader, ExitWriteStatusesAndTheirMessages) {
    // kCancelled with the write delivered is how the restart cuts the transfer short, so no box is
    // expected. The failed write shows two boxes.
    const ExitRow rows[] = {
        {"cancelled by the restart: that is the exit's success", drv::kCancelled, true, {}},
        {"failed write",
         drv::kOperationFailed,
         false,
         {{"USB WritePipe", "Err:020000020"}, {"Exit Bootloader Error 20000020", "Error"}}},
    };
    // The window opens once; each row plugs a fresh projector into the same port and starts from
    // cleared boxes and a marked status.
    Open();
    for (const ExitRow& row : rows) {
        SCOPED_TRACE(row.name);
        sim::Projector& projector = Plug(InBootloader(), port_);
        Tick();
        boxes_.Clear();
        MarkStatus();
        port_.FailExitWrite(row.writeStatus, row.delivered);
        ostrel::FormOstrel->btnExitBLClick(nullptr);
        // The status is refreshed whether the exit succeeded or failed.
        EXPECT_TRUE(Refreshed());
        std::vector<std::pair<std::string, std::string>> shown;
        for (const MessageRecord& box : boxes_.Boxes()) {
            EXPECT_EQ(box.kind, BoxKind::Plain);
            shown.emplace_back(box.text, box.caption);
        }
        EXPECT_EQ(shown, row.boxes);
        // A delivered exit brings the projector back after its restart (1.5 s): waited for
        // generously, as a busy machine may take long; an exit never delivered brings nothing
        // back within twice that time.
        if (row.delivered) {
            EXPECT_TRUE(projector.WaitForAttach(sim::Mode::Application, 120000));
        } else {
            // 3000 ms is twice the 1.5 s restart, long enough that a reattach would have shown up.
            EXPECT_FALSE(projector.WaitForAttach(sim::Mode::Application, 3000));
        }
    }
}

}  // namespace
}  // namespace apptest
