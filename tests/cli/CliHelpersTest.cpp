// The pieces of ostrel-cli that decide exit codes and write files, without a projector.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

#include "cli/BmpWriter.h"
#include "cli/FileOutput.h"
#include "cli/FlashSettings.h"
#include "cli/InputFile.h"
#include "cli/JobSignals.h"
#include "cli/LogoTarget.h"
#include "cli/PictureFile.h"
#include "cli/ProjectorWait.h"
#include "platform/vcl/core/BmpFile.h"

namespace {

using cli::ExitCode;

// Decide takes whether any projector opened and the list of refusal messages. An opened projector
// outweighs refusals, while refusals without one give Inaccessible, whose failure carries
// NotAccessible.
TEST(CliPresence, RefusedDeviceGivesTheAccessCodeWithTheUdevAdvice) {
    const std::vector<std::string> none;
    const std::vector<std::string> refused{
        "USB: the projector at 1-2 cannot be opened (LIBUSB_ERROR_ACCESS): install the udev "
        "rule 70-ostrel.rules"};
    EXPECT_EQ(cli::Decide(true, refused), cli::Presence::Attached) << "one that opened wins";
    EXPECT_EQ(cli::Decide(false, none), cli::Presence::Absent);
    ASSERT_EQ(cli::Decide(false, refused), cli::Presence::Inaccessible);

    const cli::Failure access = cli::AbsenceFailure(cli::Presence::Inaccessible, refused);
    EXPECT_EQ(access.Code(), ExitCode::NotAccessible);
    // The udev rule named in the refusal must survive into what(), so the refusal's own text
    // reaches the user and is not replaced by a general line.
    EXPECT_NE(std::string(access.what()).find("70-ostrel.rules"), std::string::npos);
    EXPECT_EQ(cli::AbsenceFailure(cli::Presence::Absent, none).Code(), ExitCode::NoProjector);
}

// Absent, taken or unknown: each said as it is, never "no projector attached" while one is.
TEST(CliPresence, AbsenceIsSaidAsItIs) {
    // Builds a present device at a port path; taken marks it as held by another program.
    const auto at = [](const char* port, bool taken = false) {
        drv::PresentDevice device;
        device.portPath = port;
        device.taken = taken;
        return device;
    };
    const struct {
        const char* name;
        // Filled in the rows as three parts after the choice. The second list is the one the loop
        // scans for taken devices; the third holds the devices that the message names after
        // "present:".
        cli::BusView buses;
        ExitCode code;
        const char* says;
    } rows[] = {
        {"nothing on any bus", {}, ExitCode::NoProjector, "no projector attached"},
        {"another port than the one asked for",
         {drv::DeviceChoice::AtPort("sim-9"), {}, {at("sim-1")}},
         ExitCode::NoProjector,
         "no projector at sim-9 (present: sim-1)"},
        {"a port asked for on an empty bus",
         {drv::DeviceChoice::AtPort("1-4"), {}, {}},
         ExitCode::NoProjector,
         "no projector at 1-4 (present: none)"},
        {"a serial never seen",
         {drv::DeviceChoice::WithSerial("SN-7"), {}, {at("sim-1"), at("sim-2")}},
         ExitCode::NoProjector,
         "no projector with serial SN-7 has been seen in its bootloader yet (present: sim-1, "
         "sim-2)"},
        {"held by another program",
         {{}, {at("sim-1", true)}, {}},
         ExitCode::InUse,
         "the projector at sim-1 is in use by another program"},
        {"the one asked for held by another program",
         {drv::DeviceChoice::AtPort("sim-2"), {at("sim-2", true)}, {at("sim-1")}},
         ExitCode::InUse,
         "the projector at sim-2 is in use by another program"},
        {"present but silent",
         {{}, {at("sim-1")}, {}},
         ExitCode::NoProjector,
         "the projector at sim-1 did not answer"},
    };
    for (const auto& row : rows) {
        // No projector opened and no refusals, so the presence here depends only on whether a
        // present device is taken: a taken one gives InUse, any other case Absent.
        const cli::Presence presence =
            cli::Decide(false, {},
                        std::any_of(row.buses.present.begin(), row.buses.present.end(),
                                    [](const auto& d) { return d.taken; }));
        const cli::Failure failure = cli::AbsenceFailure(presence, {}, row.buses);
        EXPECT_EQ(failure.Code(), row.code) << row.name;
        // rfind from position 0 matches only at the start, so each message must begin with the
        // row's text, while words after it are allowed.
        EXPECT_EQ(std::string(failure.what()).rfind(row.says, 0), 0u)
            << row.name << ": " << failure.what();
    }
}

// What a flash job does with the signals between its steps, as a script of signals,
// typed answers and the actions that follow.
TEST(CliSignals, OnlyASecondStopAfterTheEraseAbandonsAndAHangUpNever) {
    using Action = cli::JobSignals::Action;
    // The first count is stops and the second hang-ups, as kStop and kHangUp are built; {2, 0} in
    // a row means two stops arrived between the same two steps.
    constexpr cli::Interruptions kStop{1, 0};
    constexpr cli::Interruptions kHangUp{0, 1};
    constexpr cli::Interruptions kNothing{};
    struct Step {
        cli::Interruptions got;
        const char* typed;  // a line typed at the terminal, or null
        Action action;
    };
    const struct {
        const char* name;
        // terminal says whether a question can be asked and answered; canBeLeft marks the time
        // before the erase, when any signal gives Leave.
        bool terminal;
        bool canBeLeft;
        std::vector<Step> steps;
        size_t questions;  // times the abandon question was asked
    } rows[] = {
        {"any signal before the erase leaves", true, true, {{kHangUp, nullptr, Action::Leave}}, 0},
        {"one stop after the erase goes on", false, false, {{kStop, nullptr, Action::None}}, 0},
        {"two stops without a terminal abandon",
         false,
         false,
         {{kStop, nullptr, Action::None}, {kStop, nullptr, Action::Abandon}},
         0},
        {"two stops at once without a terminal abandon",
         false,
         false,
         {{{2, 0}, nullptr, Action::Abandon}},
         0},
        {"hang-ups never abandon",
         true,
         false,
         {{kHangUp, nullptr, Action::None},
          {kHangUp, nullptr, Action::None},
          {kHangUp, nullptr, Action::None}},
         0},
        {"the terminal asks, yes abandons",
         true,
         false,
         {{kStop, nullptr, Action::None},
          {kStop, nullptr, Action::None},
          {kNothing, nullptr, Action::None},
          {kNothing, "y", Action::Abandon}},
         1},
        {"the terminal asks, no goes on and the next stop asks again",
         true,
         false,
         {{kStop, nullptr, Action::None},
          {kStop, nullptr, Action::None},
          {kNothing, "", Action::None},
          {kStop, nullptr, Action::None},
          {kNothing, "n", Action::None}},
         2},
        {"a third stop while the question waits abandons",
         true,
         false,
         {{kStop, nullptr, Action::None},
          {kStop, nullptr, Action::None},
          {kStop, nullptr, Action::Abandon}},
         1},
        {"after a hang-up nothing is asked",
         true,
         false,
         {{kHangUp, nullptr, Action::None},
          {kStop, nullptr, Action::None},
          {kStop, nullptr, Action::Abandon}},
         0},
    };
    for (const auto& row : rows) {
        std::vector<std::string> told;
        const char* typed = nullptr;
        // One JobSignals per row keeps its count of stops and whether a question is pending from
        // step to step. told collects every text it writes, and the reader returns the current
        // step's typed line.
        cli::JobSignals signals(
            row.terminal, [&told](const std::string& text) { told.push_back(text); },
            [&typed]() -> std::optional<std::string> {
                // std::exchange returns the typed line and resets typed to null, so each line is
                // handed over once and a later read in the same step gets nothing.
                if (typed == nullptr) {
                    return std::nullopt;
                }
                return std::exchange(typed, nullptr);
            });
        for (size_t i = 0; i < row.steps.size(); ++i) {
            const Step& step = row.steps[i];
            typed = step.typed;
            // Decide weighs the signals first, and only a None lets Answer read a reply to a
            // question already asked. In the "yes abandons" row, the fourth step's None becomes
            // Abandon from "y".
            Action action = signals.Decide(step.got, row.canBeLeft);
            if (action == Action::None) {
                action = signals.Answer();
            }
            EXPECT_EQ(action, step.action) << row.name << ", step " << i;
        }
        // A question is counted by its "[y/N]" prompt among the told texts, so lines that only
        // inform are not counted.
        const size_t questions = static_cast<size_t>(std::count_if(
            told.begin(), told.end(),
            [](const std::string& text) { return text.find("[y/N]") != std::string::npos; }));
        EXPECT_EQ(questions, row.questions) << row.name;
    }
}

// The extension is matched in any letter case on the final name only. "img" has no extension, and
// "dir.bmp/file" shows that a folder's extension is not taken.
TEST(CliFiles, KindsFollowTheExtensionInAnyCase) {
    const struct {
        const char* path;
        cli::FileKind kind;
    } rows[] = {
        {"a/b.IMG", cli::FileKind::FirmwareImage},
        {"x.img", cli::FileKind::FirmwareImage},
        {"x.Bmp", cli::FileKind::Bmp},
        {"x.jpg", cli::FileKind::Jpeg},
        {"x.jpeg", cli::FileKind::Jpeg},
        {"x.rle", cli::FileKind::Rle},
        {"x.splb", cli::FileKind::Splb},
        {"x.SPLC", cli::FileKind::Splc},
        {"x.png", cli::FileKind::Unknown},
        {"img", cli::FileKind::Unknown},
        {"dir.bmp/file", cli::FileKind::Unknown},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(cli::KindOfFile(row.path), row.kind) << row.path;
    }
}

TEST(CliFiles, BmpWriterRoundTripsThroughTheBitmapLoader) {
    // 3 pixels a row: each row needs a byte of padding.
    vcl::TBitmap picture(3, 2, vcl::pf24bit);
    // Six distinct colours, so a misplaced pixel changes Pixels(); values such as (1, 2, 3) also
    // catch channels written in the wrong order.
    const vcl::TColor colours[] = {vcl::RGB(255, 0, 0),     vcl::RGB(0, 255, 0),
                                   vcl::RGB(0, 0, 255),     vcl::RGB(1, 2, 3),
                                   vcl::RGB(250, 251, 252), vcl::RGB(128, 64, 32)};
    for (int i = 0; i < 6; ++i) {
        // i % 3 is the column and i / 3 the row, so colours 0 to 2 fill the top row and 3 to 5 the
        // bottom one.
        picture.Canvas().SetPixel(i % 3, i / 3, colours[i]);
    }
    const std::vector<uint8_t> file = cli::EncodeBmp24(picture);
    // 54 header bytes, then each row of 3 pixels at 3 bytes is 9 bytes padded to the next multiple
    // of 4, which is 12. Two rows make 24 bytes, 78 in all.
    EXPECT_EQ(file.size(), 54u + 2 * 12);
    const vcl::TBitmap back = vcl::LoadBmp(file);
    ASSERT_EQ(back.Width(), 3);
    ASSERT_EQ(back.Height(), 2);
    EXPECT_EQ(back.Pixels(), picture.Pixels());
}

class CliOutputFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id in the folder name keeps test processes that run at once apart; TearDown
        // removes the folder with everything in it.
        folder_ = std::filesystem::temp_directory_path() /
                  ("ostrel-cli-file-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::filesystem::path folder_;
};

TEST_F(CliOutputFile, ReplacesTheFileWholeAndLeavesNothingBesideIt) {
    const std::string path = (folder_ / "logo.splb").string();
    // The old contents are longer than the new bytes, so a write in place without truncating would
    // leave 12 bytes, not 4.
    std::ofstream(path) << "old contents";
    const std::vector<uint8_t> bytes{1, 2, 3, 4};
    cli::WriteFileWhole(path, bytes);
    EXPECT_EQ(std::filesystem::file_size(path), 4u);
    // Exactly one entry in the folder means nothing was left beside the result.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_),
                            std::filesystem::directory_iterator()),
              1);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Group read is expected on the result, which a file created with owner-only permissions would
    // lack.
    EXPECT_NE(info.st_mode & S_IRGRP, 0u) << "the usual permissions, not the temporary's";
}

TEST_F(CliOutputFile, FailureLeavesWhatWasThereAndNoTemporaryFile) {
    // A folder in the way: the complete temporary file cannot take its name.
    const std::filesystem::path inTheWay = folder_ / "logo.splb";
    // A non-empty folder holding the file's name makes the final rename fail after the temporary
    // file is complete, so failure is tested after the bytes were written.
    std::filesystem::create_directories(inTheWay / "kept");
    try {
        cli::WriteFileWhole(inTheWay.string(), std::vector<uint8_t>{1, 2});
        FAIL() << "a write that could not take its name reported success";
    } catch (const cli::Failure& failure) {
        // A write that cannot take its name is JobFailed, and the message names the target file.
        EXPECT_EQ(failure.Code(), ExitCode::JobFailed);
        EXPECT_NE(std::string(failure.what()).find("logo.splb"), std::string::npos);
    }
    EXPECT_TRUE(std::filesystem::exists(inTheWay / "kept"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_),
                            std::filesystem::directory_iterator()),
              1)
        << "the temporary file was left behind";
}

// Standard input copied for "-": every byte as it came, through short writes and bytes a
// text stream would change (NUL, CR LF, 0x1A), its kind told by its first bytes (a picture
// that came in pieces shorter than its magic too); the copy has no name in the folder.
TEST_F(CliOutputFile, StandardInputIsCopiedWholeWithItsKindAndNoName) {
    std::vector<uint8_t> image(0x9000);
    for (size_t i = 0; i < image.size(); ++i) {
        // The value depends on both i and i / 256, so a dropped, repeated or moved chunk changes
        // the copy even where i * 7 alone would repeat.
        image[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    }
    // Bytes a text-mode stream could change or stop at, placed at the start so they are also among
    // the bytes that tell the kind.
    image[1] = 0;
    image[2] = '\r';
    image[3] = '\n';
    image[4] = 0x1A;
    std::vector<uint8_t> bitmap = cli::EncodeBmp24(vcl::TBitmap(3, 2, vcl::pf24bit));
    const struct {
        const char* name;
        const std::vector<uint8_t>& bytes;
        size_t piece;  // bytes per write into the pipe
        cli::FileKind kind;
    } rows[] = {
        {"image in pieces of 1000", image, 1000, cli::FileKind::FirmwareImage},
        {"bitmap a byte at a time", bitmap, 1, cli::FileKind::Bmp},
    };
    for (const auto& row : rows) {
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        // The writer runs on its own thread while InputFromStream reads, so the data arrives in
        // pieces of the row's size, and closing the write end gives the reader its end of file.
        // 0x9000 is 36864 bytes: 36 pieces of 1000 and a last one of 864.
        std::thread writer([&row, out = pipe[1]] {
            for (size_t at = 0; at < row.bytes.size(); at += row.piece) {
                const size_t length = std::min(row.piece, row.bytes.size() - at);
                ASSERT_EQ(::write(out, row.bytes.data() + at, length),
                          static_cast<ssize_t>(length));
            }
            ::close(out);
        });
        // The kind is told from the copied bytes, so the row writing one byte at a time checks
        // that the magic is put together across reads.
        const cli::InputFile input = cli::InputFromStream(pipe[0], folder_.string());
        // Joined before the read end is closed and before any check.
        writer.join();
        ::close(pipe[0]);
        EXPECT_EQ(input.Given(), "-") << row.name;
        EXPECT_EQ(input.Shown(), "standard input") << row.name;
        EXPECT_EQ(input.Kind(), row.kind) << row.name;
        // Path() still reads the copy even though it has no entry in folder_.
        EXPECT_EQ(vcl::ReadWholeFile(input.Path()), row.bytes) << row.name;
        EXPECT_TRUE(std::filesystem::is_empty(folder_)) << row.name << ": the copy has a name";
    }
}

// The children of --all hear --quiet and read the FILE as it was given.
TEST(CliFleetChildren, FlashChildrenAreToldQuietAndTakeTheFileAsGiven) {
    cli::FlashSettings settings;
    settings.file = "-";
    settings.quiet = true;
    // Builds the arguments for the child at "sim-1". The FILE is passed on unchanged after "--",
    // so "-" or a name starting with a dash is not taken as an option.
    const std::vector<std::string> arguments = cli::ChildArguments(settings, {}, "sim-1");
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "--quiet"), arguments.end());
    EXPECT_EQ(std::vector<std::string>(arguments.end() - 2, arguments.end()),
              (std::vector<std::string>{"--", "-"}));
}

TEST(CliLogoTarget, ModelAndAddressGiveFormatAndLimit) {
    const struct {
        const char* name;
        const char* model;
        const char* address;
        const char* format;
        std::optional<uint32_t> limit;
    } rows[] = {
        {"usual model, usual address", "5010", "", "splb", 0x58000},
        {"usual model, address above 2 MB", "5010", "FE400000", "splb", 0x1FFFFF},
        {"0x7616 without an address", "7616", "", "splc", std::nullopt},
        {"0x7616 with its address", "0x7616", "FD200000", "splc", 0x1FFFFF},
    };
    for (const auto& row : rows) {
        cli::LogoOptions options;
        options.model = row.model;
        options.logoAddress = row.address;
        // Format and Limit follow the model, and the address when one is given: 7616 without an
        // address has no limit, and with one both models share the same limit. Width and height
        // left unset come out as 1024 by 768.
        const cli::LogoTarget target = cli::TargetFromOptions(options, cli::TargetSource::Options);
        EXPECT_STREQ(target.Format(), row.format) << row.name;
        EXPECT_EQ(target.Limit(), row.limit) << row.name;
        EXPECT_EQ(target.width, 1024) << row.name;
        EXPECT_EQ(target.height, 768) << row.name;
    }
}

TEST(CliLogoTarget, BadOptionsAreUsageErrors) {
    const struct {
        const char* name;
        const char* model;
        const char* address;
        int width;
        int height;
    } rows[] = {
        {"model that is no number", "zz", "", 0, 0},
        {"address that is no number", "5010", "FE38XYZ", 0, 0},
        {"address beyond 32 bits", "5010", "1FE380000", 0, 0},
        {"display larger than any bitmap", "5010", "", 65535, 65535},
    };
    for (const auto& row : rows) {
        cli::LogoOptions options;
        options.model = row.model;
        options.logoAddress = row.address;
        options.width = row.width;
        options.height = row.height;
        // Every refusal must be a Failure with the Usage code; an accepted row is recorded and the
        // remaining rows still run. The nine hex digits of "1FE380000" exceed 32 bits.
        try {
            cli::TargetFromOptions(options, cli::TargetSource::Options);
            ADD_FAILURE() << row.name << " was accepted";
        } catch (const cli::Failure& failure) {
            EXPECT_EQ(failure.Code(), ExitCode::Usage) << row.name;
        }
    }
}

TEST(CliLogoTarget, OverLimitTextIsTheWindowsWords) {
    cli::LogoOptions options;
    options.model = "5010";
    const cli::LogoTarget target = cli::TargetFromOptions(options, cli::TargetSource::Options);
    // At exactly the limit the text is empty; 7 bytes over names the excess, not the total size.
    EXPECT_EQ(cli::OverLimitText(target, 0x58000), "");
    EXPECT_EQ(cli::OverLimitText(target, 0x58000 + 7), "Compressed image over 7 bytes");
}

}  // namespace
