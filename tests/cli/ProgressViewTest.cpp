// The write's progress as ostrel-cli shows it: a bar that never wraps on a terminal, and a
// line for every tenth of the write in a pipe, however far apart the updates come.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli/ProgressView.h"
#include "cli/StatusLines.h"

namespace {

// Figures that make the widest texts: a 4 MiB chip's byte counts, a slow rate and hours left.
const cli::ProgressFigures kWide{1234567, 4194304, 9876.0};

TEST(CliProgress, TheBarLineNeverReachesTheTerminalsLastColumn) {
    for (const int columns : {20, 40, 60, 79, 80, 81, 100, 200}) {
        SCOPED_TRACE(columns);
        for (const cli::ProgressFigures& figures : {kWide, cli::ProgressFigures{0, 4194304, 0},
                                                    cli::ProgressFigures{4194304, 4194304, 99}}) {
            const std::string line = cli::BarLine(figures, columns);
            EXPECT_LE(static_cast<int>(line.size()), columns - 1) << line;
            EXPECT_FALSE(line.empty());
        }
    }
    // With room to spare the bar keeps its full width; when tight it gives way to the figures.
    EXPECT_EQ(cli::BarLine(kWide, 200).find(']'), 31u) << "a bar of 30";
    EXPECT_NE(cli::BarLine(kWide, 80).find("1234567/4194304 bytes"), std::string::npos);
    EXPECT_EQ(cli::BarLine(kWide, 40).find('['), std::string::npos) << "no bar that says nothing";
}

TEST(CliProgress, APipeGetsOneLineForEveryTenthPassed) {
    const struct {
        const char* name;
        int lastTenth;
        cli::ProgressFigures figures;
        std::vector<std::string> starts;
    } rows[] = {
        {"the first update", -1, {5544, 32768, 1}, {"written 16%: 5544 of"}},
        {"a jump over three tenths",
         1,
         {32768, 32768, 2},
         {"written 20%: 6554 of", "written 30%", "written 40%", "written 50%", "written 60%",
          "written 70%", "written 80%", "written 90%", "written 100%: 32768 of"}},
        {"within the same tenth", 7, {25000, 32768, 2}, {}},
        {"the next tenth", 7, {26300, 32768, 2}, {"written 80%: 26300 of"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<std::string> lines = cli::TenthLines(row.figures, row.lastTenth);
        ASSERT_EQ(lines.size(), row.starts.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].rfind(row.starts[i], 0), 0u) << lines[i];
        }
    }
}

TEST(CliProgress, APipeSeesEachTenthOnceAcrossUpdates) {
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    cli::ProgressView view(out, false);
    for (const int64_t done : {1000, 5544, 20000, 20000, 23000, 65536}) {
        view.Show({done, 65536, 1});
    }
    std::fclose(out);
    const std::string shown(text, size);
    std::free(text);
    for (int percent = 0; percent <= 100; percent += 10) {
        const std::string tenth = "written " + std::to_string(percent == 0 ? 1 : percent) + "%";
        EXPECT_NE(shown.find(tenth), std::string::npos) << tenth << " in\n" << shown;
    }
    size_t lines = 0;
    for (const char c : shown) {
        lines += c == '\n' ? 1 : 0;
    }
    EXPECT_EQ(lines, 11u) << shown;
}

// Status lines as a job sends them, and what is printed for each: a status that only
// extends the last one adds its new part, so "Update Completed!" is said once.
TEST(CliStatusLines, AStatusThatExtendsTheLastAddsOnlyItsNewPart) {
    const struct {
        const char* status;
        const char* printed;
    } rows[] = {
        {"Switching to programming mode...                 ", "Switching to programming mode..."},
        {"Erasing old firmware...                          ", "Erasing old firmware..."},
        {"Upgrading new firmware...", "Upgrading new firmware..."},
        {"Upgrading new firmware...", ""},  // the same again says nothing new
        {"USB WritePipe Err:020000001, attempt 1 of 3",
         "USB WritePipe Err:020000001, attempt 1 of 3"},
        {"Upgrading new firmware...", "Upgrading new firmware..."},  // back after another
        {"Update Completed!   ", "Update Completed!"},
        {"   ", ""},
        {"Update Completed!   Checksum:0x0012ABCD Verified!", "Checksum:0x0012ABCD Verified!"},
        {"Update", "Update"},      // shorter: not an extension
        {"Updated!", "Updated!"},  // an extension begins after a blank
    };
    cli::StatusLines lines;
    for (const auto& row : rows) {
        EXPECT_EQ(lines.Next(row.status), row.printed) << row.status;
    }
}

}  // namespace
