// The command line of the window programs: their own options, the toolkit's passed on,
// and what neither knows refused.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/shell/ProgramOptions.h"
#include "platform/drv/Capture.h"

namespace capturetest {
namespace {

// One command line and what Parse should make of it; an empty printed or complaint string is found
// in any output, so it checks nothing.
struct OptionsRow {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<int> exitCode;  // from Parse
    std::string printed;          // found on standard output
    std::string complaint;        // found on standard error
    std::string capturePath;
    std::vector<std::string> toolkit;  // what the toolkit is given after the program name
};

TEST(ProgramOptions, OwnOptionsAreTakenAndTheRestIsLeftForTheToolkit) {
    // Rows with an exit code are lines Parse ends itself; the nullopt rows let the program go on,
    // with a capture path and the toolkit's arguments.
    const OptionsRow rows[] = {
        {"nothing", {}, std::nullopt, "", "", "", {}},
        {"version", {"--version"}, 0, std::string("ostrel ") + OSTREL_VERSION, "", "", {}},
        {"help", {"--help"}, 0, "--capture FILE", "", "", {}},
        {"capture", {"--capture", "usb.pcap"}, std::nullopt, "", "", "usb.pcap", {}},
        {"capture with =", {"--capture=usb.pcap"}, std::nullopt, "", "", "usb.pcap", {}},
        {"toolkit options around ours",
         {"-platform", "offscreen", "--capture", "a.pcap", "-style", "fusion"},
         std::nullopt,
         "",
         "",
         "a.pcap",
         {"-platform", "offscreen", "-style", "fusion"}},
        {"capture without a file", {"--capture"}, 2, "", "--capture", "", {}},
        {"capture with an empty name", {"--capture="}, 2, "", "--capture", "", {}},
    };
    for (const OptionsRow& row : rows) {
        SCOPED_TRACE(row.name);
        // argv[0] is the program path, which must reach the toolkit unchanged.
        std::vector<const char*> argv{"/usr/bin/ostrel"};
        for (const std::string& argument : row.arguments) {
            argv.push_back(argument.c_str());
        }
        shell::ProgramOptions options("ostrel", "Test summary.");
        std::ostringstream out;
        std::ostringstream errors;
        EXPECT_EQ(options.Parse(static_cast<int>(argv.size()), argv.data(), out, errors),
                  row.exitCode);
        EXPECT_NE(out.str().find(row.printed), std::string::npos) << out.str();
        EXPECT_NE(errors.str().find(row.complaint), std::string::npos) << errors.str();
        // A line that ends in Parse has no capture path or toolkit arguments to compare.
        if (row.exitCode) {
            continue;
        }
        EXPECT_EQ(options.CapturePath(), row.capturePath);
        std::vector<std::string> toolkit;
        // Starts at 1 to leave out the program path, which is checked on its own below.
        for (int i = 1; i < options.ToolkitArgc(); ++i) {
            toolkit.emplace_back(options.ToolkitArgv()[i]);
        }
        EXPECT_EQ(toolkit, row.toolkit);
        EXPECT_STREQ(options.ToolkitArgv()[0], "/usr/bin/ostrel");
        // The list ends with a null pointer, like the argv that main receives.
        EXPECT_EQ(options.ToolkitArgv()[options.ToolkitArgc()], nullptr);
    }
}

TEST(ProgramOptions, WhatTheToolkitLeavesIsRefusedBeforeAnyCaptureStarts) {
    const char* argv[] = {"ostrel", "--capture", "/tmp/never-written.pcap", "--frobnicate"};
    shell::ProgramOptions options("ostrel", "Test summary.");
    std::ostringstream out;
    std::ostringstream errors;
    // Parse accepts the line because arguments it does not know are left for the toolkit; Begin
    // then finds that the toolkit left --frobnicate and returns 2.
    ASSERT_EQ(options.Parse(4, argv, out, errors), std::nullopt);
    // The toolkit took nothing: "--frobnicate" is still there.
    EXPECT_EQ(options.Begin(errors), 2);
    EXPECT_NE(errors.str().find("unknown argument: --frobnicate"), std::string::npos)
        << errors.str();
    // Capturing stays false: the refusal comes before the capture starts, so the named file is
    // never written.
    EXPECT_FALSE(drv::Capturing());
}

TEST(ProgramOptions, ACaptureThatCannotStartEndsTheProgramWithTheReason) {
    // The folder does not exist, so the capture file cannot be created.
    const char* argv[] = {"ostrel", "--capture", "/nonexistent-folder/usb.pcap"};
    shell::ProgramOptions options("ostrel", "Test summary.");
    std::ostringstream out;
    std::ostringstream errors;
    ASSERT_EQ(options.Parse(3, argv, out, errors), std::nullopt);
    // Begin returns 1 and writes the reason, prefixed with the program name.
    EXPECT_EQ(options.Begin(errors), 1);
    EXPECT_NE(errors.str().find("ostrel: cannot create /nonexistent-folder/usb.pcap"),
              std::string::npos)
        << errors.str();
}

}  // namespace
}  // namespace capturetest
