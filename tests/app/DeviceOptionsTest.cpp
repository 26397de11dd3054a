// --device and --serial of the window programs: what is taken, what is refused and why,
// and the driver's choice made from them before the driver opens.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell/ProgramOptions.h"
#include "platform/drv/DeviceChoice.h"

namespace apptest {
namespace {

// One command line: the arguments after the program name, and the Parse result expected (nullopt
// to go on, 2 to stop with a refusal). It also holds text expected on standard error and the port
// path and serial expected in Choice.
struct ChoiceRow {
    std::vector<std::string> arguments;
    std::optional<int> exitCode;  // from Parse
    std::string complaint;        // found on standard error
    std::string portPath;
    std::string serial;
};

TEST(DeviceOptions, APortPathOrASerialIsTakenAndAnythingElseRefusedWithTheReason) {
    const std::string notAPath = "not a USB port path such as 1-4.2";
    const std::string notASerial = "a serial number is 1 to 126 characters";
    // The rows bracket each limit from both sides. 255 and seven hub levels pass, while 256, eight
    // levels, a zero or a leading zero fail. A serial of 126 characters passes and one of 127
    // fails. A repeated --device and an empty value are refused by the option name.
    const ChoiceRow rows[] = {
        {{}, std::nullopt, "", "", ""},
        {{"--device", "1-4.2"}, std::nullopt, "", "1-4.2", ""},
        {{"--device=3-1"}, std::nullopt, "", "3-1", ""},
        {{"--device", "255-1.2.3.4.5.6.7"}, std::nullopt, "", "255-1.2.3.4.5.6.7", ""},
        {{"--device", "sim-2"}, std::nullopt, "", "sim-2", ""},
        {{"--device", "sim-12"}, std::nullopt, "", "sim-12", ""},
        {{"--serial", "SN-0042"}, std::nullopt, "", "", "SN-0042"},
        {{"--device", "1-4", "--serial", "SN 7"}, std::nullopt, "", "1-4", "SN 7"},
        {{"--serial", std::string(126, 'S')}, std::nullopt, "", "", std::string(126, 'S')},
        {{"--device"}, 2, "--device", "", ""},
        {{"--device="}, 2, "--device", "", ""},
        {{"--device", "1"}, 2, notAPath, "", ""},
        {{"--device", "1-"}, 2, notAPath, "", ""},
        {{"--device", "1-4."}, 2, notAPath, "", ""},
        {{"--device", "1-4..2"}, 2, notAPath, "", ""},
        {{"--device", "0-1"}, 2, notAPath, "", ""},
        {{"--device", "1-0"}, 2, notAPath, "", ""},
        {{"--device", "1-04"}, 2, notAPath, "", ""},
        {{"--device", "1-256"}, 2, notAPath, "", ""},
        {{"--device", "256-1"}, 2, notAPath, "", ""},
        {{"--device", "1-1.2.3.4.5.6.7.8"}, 2, notAPath, "", ""},
        {{"--device", "usb1"}, 2, notAPath, "", ""},
        {{"--device", "sim-0"}, 2, notAPath, "", ""},
        {{"--device", "sim-"}, 2, notAPath, "", ""},
        {{"--device", "sim-1x"}, 2, notAPath, "", ""},
        {{"--device", "../1-4"}, 2, notAPath, "", ""},
        {{"--device", "1-4 "}, 2, notAPath, "", ""},
        {{"--device", "1-4", "--device", "1-5"}, 2, "--device", "", ""},
        {{"--serial"}, 2, "--serial", "", ""},
        {{"--serial="}, 2, "--serial", "", ""},
        {{"--serial", "tab\there"}, 2, notASerial, "", ""},
        {{"--serial", std::string(127, 'S')}, 2, notASerial, "", ""},
    };
    for (const ChoiceRow& row : rows) {
        std::string trace;
        for (const std::string& argument : row.arguments) {
            trace += argument + " ";
        }
        SCOPED_TRACE(trace);
        // The pointers come from the row's strings, which outlive this iteration, so argv stays
        // valid while Parse runs.
        std::vector<const char*> argv{"ostrel"};
        for (const std::string& argument : row.arguments) {
            argv.push_back(argument.c_str());
        }
        shell::ProgramOptions options("ostrel", "Test summary.");
        std::ostringstream out;
        std::ostringstream errors;
        EXPECT_EQ(options.Parse(static_cast<int>(argv.size()), argv.data(), out, errors),
                  row.exitCode);
        // find of an empty complaint returns 0, so rows with no complaint pass this check whatever
        // was printed.
        EXPECT_NE(errors.str().find(row.complaint), std::string::npos) << errors.str();
        // Choice is read only after a successful parse; a refused line leaves nothing to compare.
        if (!row.exitCode) {
            EXPECT_EQ(options.Choice().portPath, row.portPath);
            EXPECT_EQ(options.Choice().serial, row.serial);
        }
    }
}

TEST(DeviceOptions, HelpNamesBothWays) {
    const char* argv[] = {"ostrel", "--help"};
    shell::ProgramOptions options("ostrel", "Test summary.");
    std::ostringstream out;
    std::ostringstream errors;
    // --help ends parsing with exit code 0 and prints the usage on the out stream, not on errors.
    EXPECT_EQ(options.Parse(2, argv, out, errors), 0);
    EXPECT_NE(out.str().find("--device WHERE"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("--serial TEXT"), std::string::npos) << out.str();
}

TEST(DeviceOptions, BeginHandsTheChoiceToTheDriver) {
    struct Case {
        std::vector<const char*> argv;
        drv::DeviceChoice chosen;
    };
    // The last case has no options; its default DeviceChoice is the empty choice Begin must hand
    // over.
    const Case cases[] = {
        {{"ostrel", "--device", "1-4.2"}, drv::DeviceChoice::AtPort("1-4.2")},
        {{"ostrel", "--serial", "SN-0042"}, drv::DeviceChoice::WithSerial("SN-0042")},
        {{"ostrel"}, {}},
    };
    for (const Case& c : cases) {
        shell::ProgramOptions options("ostrel", "Test summary.");
        std::ostringstream out;
        std::ostringstream errors;
        ASSERT_EQ(options.Parse(static_cast<int>(c.argv.size()), c.argv.data(), out, errors),
                  std::nullopt);
        EXPECT_EQ(options.Begin(errors), std::nullopt) << errors.str();
        EXPECT_EQ(drv::ChosenDevice().portPath, c.chosen.portPath);
        EXPECT_EQ(drv::ChosenDevice().serial, c.chosen.serial);
        // The chosen device is process-wide, so it is reset after each case; otherwise a stale
        // choice would be read by the next case or test.
        drv::ChooseDevice({});
    }
}

}  // namespace
}  // namespace apptest
