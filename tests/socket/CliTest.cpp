// ostrel-sim's command line and the lines it prints about a projector's activity.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/Frame.h"
#include "sim/cli/ActivityLog.h"
#include "sim/cli/Options.h"

namespace {

using sim::cli::ParseOptions;

// Parses a test's arguments and checks the contract every caller relies on: an Options value comes
// back exactly when the error text stays empty, and the error is printed if the two disagree.
std::optional<sim::cli::Options> Parse(std::vector<std::string> arguments) {
    std::string error;
    auto options = ParseOptions(arguments, error);
    EXPECT_EQ(options.has_value(), error.empty()) << error;
    return options;
}

TEST(SimOptions, EveryOptionReachesTheProjector) {
    // Each option is given once, mostly as a name followed by a separate value; --release and the
    // second --fault use the --name=value form, so both spellings are exercised.
    const auto options = Parse({"--model",
                                "7616",
                                "--chip",
                                "22a8",
                                "--manufacturer",
                                "Maker",
                                "--product-string",
                                "Beamer",
                                "--serial",
                                "AB12",
                                "--logo-address",
                                "0xFE3C0000",
                                "--resolution",
                                "1280x800",
                                "--release=2009-11-30D",
                                "--start-mode",
                                "ostrel",
                                "--count",
                                "3",
                                "--socket",
                                "/tmp/x.sock",
                                "--restart-ms",
                                "250",
                                "--fast",
                                "100",
                                "--latency-us",
                                "0",
                                "--flash-dir",
                                "/tmp/flash",
                                "--fault",
                                "never-ready@AB12-3",
                                "--fault=bad-checksum"});
    ASSERT_TRUE(options.has_value());
    const sim::ProjectorConfig& p = options->projector;
    EXPECT_EQ(p.identity.productId, 0x7616);
    // The chip text 22a8 is expected to select kChip4MbBoot.
    EXPECT_EQ(p.flash.chip, sim::kChip4MbBoot);
    EXPECT_EQ(p.identity.manufacturer, "Maker");
    EXPECT_EQ(p.identity.product, "Beamer");
    EXPECT_EQ(p.information.logoAddress, 0xFE3C0000u);
    EXPECT_EQ(p.information.width, 1280);
    EXPECT_EQ(p.information.height, 800);
    // The release text 2009-11-30D becomes {9, 11, 30, 3}: the year less 2000, then month and day,
    // then the revision letter counted from A as 0, so D is 3.
    EXPECT_EQ(p.information.release, (std::array<uint8_t, 4>{9, 11, 30, 3}));
    // The start mode name "ostrel" selects Mode::Bootloader.
    EXPECT_EQ(p.startMode, sim::Mode::Bootloader);
    EXPECT_EQ(p.timing.restartMs, 250u);
    EXPECT_EQ(options->count, 3);
    EXPECT_EQ(options->socketPath, "/tmp/x.sock");
    EXPECT_DOUBLE_EQ(options->clockSpeed, 100.0);
    // ProjectorAt derives each simulated projector from the one configuration: index 0 keeps the
    // serial AB12 and port sim-1, while index 2 gets AB12-3 and sim-3, so the number used is one
    // more than the index.
    EXPECT_EQ(sim::cli::ProjectorAt(*options, 0).identity.serial, "AB12");
    EXPECT_EQ(sim::cli::ProjectorAt(*options, 2).identity.serial, "AB12-3");
    EXPECT_EQ(sim::cli::ProjectorAt(*options, 0).identity.portPath, "sim-1");
    EXPECT_EQ(sim::cli::ProjectorAt(*options, 2).identity.portPath, "sim-3");
    EXPECT_EQ(options->latencyUs, 0u);
    EXPECT_EQ(options->flashDir, "/tmp/flash");
    ASSERT_EQ(options->faults.size(), 2u);
    // The text after the @ names the projector the fault applies to. The second fault gives only a
    // kind.
    EXPECT_EQ(options->faults[0].who, "AB12-3");
    EXPECT_EQ(options->faults[1].kind, sim::cli::FaultKind::BadChecksum);
}

TEST(SimOptions, DefaultsDescribeTheStandardProjector) {
    const auto options = Parse({});
    ASSERT_TRUE(options.has_value());
    // With no arguments, the description lists every default: identity, serial, chip, release,
    // logo address, resolution and start mode. A change to any default shows up in this string.
    EXPECT_EQ(sim::cli::Describe(options->projector, options->projector.information.release),
              "1501:5010 \"Virtual Optics\" \"Virtual Projector\" serial \"SIM-000001\", flash "
              "chip 2249, release 2007-03-01C, logo address 0xFE380000, 1024x768, starts in "
              "application mode");
    EXPECT_FALSE(options->help);
    EXPECT_FALSE(options->version);
    EXPECT_EQ(options->latencyUs, 1000u) << "a full-speed request and reply";
    EXPECT_TRUE(options->flashDir.empty());
    // A projector other than the first is described with its port in front, so the string must
    // start with "at sim-2:".
    EXPECT_EQ(sim::cli::Describe(sim::cli::ProjectorAt(*options, 1),
                                 options->projector.information.release)
                  .rfind("at sim-2: 1501:5010", 0),
              0u);
    EXPECT_TRUE(Parse({"-h"})->help);
    EXPECT_TRUE(Parse({"--version"})->version);
    EXPECT_FALSE(Parse({"--version"})->help);
    // A release with no revision letter parses as revision 0.
    EXPECT_EQ(Parse({"--release", "2007-03-01"})->projector.information.release,
              (std::array<uint8_t, 4>{7, 3, 1, 0}))
        << "no letter is revision A";
}

TEST(SimOptions, RefusesWhatItCannotServe) {
    // Each entry must fail on its own and leave an error message. The entries cover unknown
    // options, an option with no value, values of the wrong form, and values the simulator cannot
    // serve, such as a lowercase revision letter, a two-digit year, a count of 0 or 17, and a
    // latency above one second.
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"},
        {"--model"},
        {"--model", "12345"},
        {"--model", "xyz"},
        {"--chip", "1234"},
        {"--resolution", "1024"},
        {"--resolution", "0x768"},
        {"--resolution", "1024x70000"},
        {"--release", "2007-13-01"},
        {"--release", "1999-01-01"},
        {"--release", "2007-03-01c"},
        {"--release", "07-03-01"},
        {"--start-mode", "sleepy"},
        {"--count", "0"},
        {"--count", "17"},
        {"--fast", "0.5"},
        {"--fast", "fast"},
        {"--serial", std::string(127, 'S')},
        {"--serial", "tab\there"},
        {"--socket", ""},
        {"--restart-ms", "-1"},
        {"--latency-us", "-5"},
        {"--latency-us", "1000001"},
        {"--flash-dir", ""},
        {"--fault", "explode"},
    };
    for (const auto& arguments : bad) {
        std::string error;
        EXPECT_FALSE(ParseOptions(arguments, error).has_value()) << arguments[0];
        EXPECT_FALSE(error.empty()) << arguments[0];
    }
}

// Builds the log entry the model makes for a command packet.
sim::LoggedCommand Logged(std::vector<uint8_t> payload, bool executed = true) {
    sim::LoggedCommand entry;
    // The frame, the decoded command, its name and its detail all come from the same payload, so
    // the log sees the same data the model would record.
    entry.raw = sim::BuildFrame(0x02, 1, payload);
    const auto decoded = sim::DecodeCommand(payload);
    entry.command = decoded.command;
    entry.name = sim::CommandName(decoded.command);
    entry.detail = sim::DescribeCommand(decoded);
    entry.executed = executed;
    // Every entry claims bootloader mode, which is the mode the ignored-command line names.
    entry.mode = sim::Mode::Bootloader;
    return entry;
}

class ActivityLogTest : public ::testing::Test {
  protected:
    std::vector<std::string> lines_;
    // The callback captures this and appends to lines_, which is declared first, so lines_ is
    // built before log_ and destroyed after it.
    sim::cli::ActivityLog log_{"#1", [this](const std::string& line) { lines_.push_back(line); }};
};

TEST_F(ActivityLogTest, ALongWriteShowsItsFirstEveryBlockOf64AndItsLast) {
    const uint32_t blocks = 200;
    // 200 blocks of 56 bytes make 11200 bytes, 0x2BC0, which the SetSize payload below carries as
    // three bytes, low byte first.
    const uint32_t size = blocks * 56;
    log_.Command(Logged({0x34, 0x29, 0x00, 0x00, 0x3F}));  // SetAddress 0x3F0000
    log_.Command(Logged({0x34, 0x2C, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                         static_cast<uint8_t>(size >> 16)}));
    std::vector<uint8_t> payload = {0x34, 0x25};
    payload.resize(2 + 56, 0x5A);
    for (uint32_t i = 0; i < blocks; ++i) {
        log_.Command(Logged(payload));
    }
    // Finish ends the pending run of writes, which is what produces the line for block 200 with
    // the total byte count.
    log_.Finish();
    // Block 1 is shown, then blocks 64, 128 and 192, then the last block with the byte total. The
    // other 195 blocks print nothing.
    const std::vector<std::string> expected = {
        "#1 SetAddress 0x3F0000",
        "#1 SetSize 0x002BC0",
        "#1 WriteFlashBlock 56 bytes (block 1)",
        "#1 WriteFlashBlock 56 bytes (block 64)",
        "#1 WriteFlashBlock 56 bytes (block 128)",
        "#1 WriteFlashBlock 56 bytes (block 192)",
        "#1 WriteFlashBlock 56 bytes (block 200, last of 11200 bytes)",
    };
    EXPECT_EQ(lines_, expected);
}

TEST_F(ActivityLogTest, ARunCutShortShowsItsLastBlockWhenSomethingElseHappens) {
    std::vector<uint8_t> payload = {0x34, 0x25};
    payload.resize(2 + 56, 0x5A);
    for (int i = 0; i < 10; ++i) {
        log_.Command(Logged(payload));
    }
    // Detaching ends the run of ten blocks, so block 10 is printed as the last one, without a byte
    // total, before the detach line.
    log_.Attach(sim::Mode::Bootloader, false);
    const std::vector<std::string> expected = {
        "#1 WriteFlashBlock 56 bytes (block 1)",
        "#1 WriteFlashBlock 56 bytes (block 10, last)",
        "#1 detached",
    };
    EXPECT_EQ(lines_, expected);
}

TEST_F(ActivityLogTest, NamesTheSectorOfAnEraseTheModeChangesAndIgnoredCommands) {
    log_.Attach(sim::Mode::Application, true);
    log_.Command(Logged({0x34, 0x30, 0x01}));
    log_.Attach(sim::Mode::Application, false);
    log_.Attach(sim::Mode::Bootloader, true);
    log_.Command(Logged({0x34, 0x29, 0x00, 0x00, 0x3F}));
    log_.Command(Logged({0x34, 0x28, 0x01}));
    // A command that was not executed is logged by name, together with the mode it was ignored in.
    log_.Command(Logged({0x34, 0x05, 0x02, 0x02, 0x71}, /*executed=*/false));
    // Attaching in a mode other than the one at the previous attach adds a mode-change line before
    // the attach line. The erase line shows the address set by the SetAddress just before it.
    const std::vector<std::string> expected = {
        "#1 attached in application mode (normal)",
        "#1 EnterBootloader",
        "#1 detached",
        "#1 mode change: application -> bootloader",
        "#1 attached in bootloader mode (Ostrel mode)",
        "#1 SetAddress 0x3F0000",
        "#1 EraseSector 0x3F0000",
        "#1 ReadReleaseDate (ignored in bootloader mode)",
    };
    EXPECT_EQ(lines_, expected);
}

}  // namespace
