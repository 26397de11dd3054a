// Pictures in Ostrel's window: the imports with their preview, size text and colour
// depth buttons, the logo file next to the picture with its size limit, and whole logo
// jobs against the virtual projector.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "domain/info/InfoText.h"
#include "domain/logo/Mysplash.h"
#include "platform/vcl/FileFilter.h"
#include "platform/vcl/core/BmpFile.h"
#include "platform/vcl/core/ScreenDepth.h"
#include "tests/app/JobFixture.h"
#include "tests/app/Pictures.h"
#include "tests/logo/Privileges.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;
using ostrel::FlashJob;
using ostrel::FormOstrel;
using sim::Command;

// Matched with regex_match, so the whole logged status must fit the pattern: three blanks, then
// exactly eight upper-case hex digits after "0x", and nothing around it.
const std::regex kVerifiedLine("Update Completed!   Checksum:0x[0-9A-F]{8} Verified!");

// Every pixel different from its neighbours: a logo far over any limit.
std::vector<uint8_t> Noise() {
    // Each pixel comes from its coordinates through two xor-shift steps and is masked to 24 bits,
    // so neighbouring pixels rarely share a colour and the encoder finds almost nothing to merge.
    return Bitmap24(1024, 768, [](int x, int y) {
        uint32_t v = static_cast<uint32_t>(x * 7919 + y * 104729);
        v ^= v << 13;
        v ^= v >> 17;
        return v & 0xFFFFFF;
    });
}

// Reads the whole file as bytes so that logo files can be compared byte for byte with flash
// contents and encodings.
std::vector<uint8_t> ReadAll(const fs::path& path) {
    return vcl::ReadWholeFile(path.string());
}

class LogoWindow : public JobWindow {
  protected:
    // The logo file is written next to the picture, and pictures come from WriteFile, so it is
    // found in folder_: the SPLC name for the 0x7616 model, the SPLB name for any other.
    fs::path LogoFile(bool model7616) const {
        return folder_ / (model7616 ? logo::kSplcFileName : logo::kSplbFileName);
    }
    // A JPEG made by cjpeg, copied next to the test's other files (the logo file goes
    // next to the picture).
    std::string JpegFile(const char* name) const {
        // Copies a corpus JPEG from the source tree into folder_, so the logo file that the load
        // writes stays inside the test's folder.
        return WriteFile(name,
                         ReadAll(fs::path(OSTREL_SOURCE_DIR) / "fuzz/corpus/logo_jpeg" / name));
    }
};

struct LogoJobRow {
    const char* name;
    bool model7616;
    uint32_t logoOffset;  // above the model's flash window base
    // The sectors the job should erase, in the order ErasedSectors reports them; the vectors are
    // compared exactly, so order counts.
    std::vector<size_t> erased;
};

TEST_F(LogoWindow, CompleteLogoJobsWriteTheLogoFileIntoItsSectors) {
    // One row per flash layout: the 0x7616 model with its own base, and the default model near the
    // top of a 2 MB boot-sector chip.
    const LogoJobRow rows[] = {
        {"0x7616 model: SPLC at 0x100000", true, 0x100000, {20, 19}},
        {"other model: SPLB at 0x1E0000, up to the top sector", false, 0x1E0000, {34, 33}},
    };
    // Each row ends with Renew, because Attach opens a window and plugs a projector that the next
    // row must not inherit.
    for (const LogoJobRow& row : rows) {
        SCOPED_TRACE(row.name);
        sim::ProjectorConfig config;
        config.flash.chip = sim::kChip2MbBoot;
        if (row.model7616) {
            config.identity.productId = 0x7616;
        }
        // The projector is told an absolute address, base plus offset, while ReadFlash below takes
        // the offset alone; the two agree only if the row's base matches the model.
        config.information.logoAddress =
            (row.model7616 ? firmware::kFlashBase7616 : firmware::kFlashBase) + row.logoOffset;
        sim::Projector& projector = Attach(config);
        // logoReady must already be set by the status tick in Attach; without it the chosen
        // picture would not give a flashable logo.
        ASSERT_TRUE(shell::logoReady);
        Choose(WriteFile("splash.bmp", Bands()));
        ASSERT_TRUE(FormOstrel->btnFlash->Enabled());
        // The load has already encoded the logo file; its size becomes the job's total, so the
        // progress counts bytes of the encoded file, not of the BMP.
        const std::vector<uint8_t> logoFile = ReadAll(LogoFile(row.model7616));
        ASSERT_LT(logoFile.size(), 0x8000u);
        EXPECT_EQ(FlashJob.total.load(), static_cast<int>(logoFile.size()));
        EXPECT_EQ(FormOstrel->GroupBoxFlashOption->Caption(), "Splash logo");
        // Cleared so that after the job Captions holds only the two boxes answered during Start.
        boxes_.Clear();

        ASSERT_TRUE(RunJob());
        // The status is read back from the process log section of this job, not from the window's
        // label.
        EXPECT_TRUE(std::regex_match(LoggedStatus(), kVerifiedLine)) << LoggedStatus();
        EXPECT_EQ(projector.ReadFlash(row.logoOffset, static_cast<uint32_t>(logoFile.size())),
                  logoFile);
        EXPECT_EQ(projector.ErasedSectors(), row.erased);
        EXPECT_EQ(Captions(), (std::vector<std::string>{"Warning", "Warning again"}));
        // Every line of the section is checked, since a logo job must log no FileRelease entry.
        for (const std::string& line : SectionLines(processlog::LogSection)) {
            EXPECT_NE(line.rfind("FileRelease", 0), 0u) << "a logo job has no image release";
        }
        // The section's first line names the chosen picture, not the encoded logo file beside it.
        EXPECT_EQ(SectionLines(processlog::LogSection).front(),
                  "File=" + (folder_ / "splash.bmp").string());
        Renew();
    }
}

TEST_F(LogoWindow, LogoOverTheSizeLimitIsRefusedWithItsExcess) {
    Attach({});  // logo 0x180000 above the base: a 0x58000-byte logo area
    ASSERT_TRUE(shell::logoReady);
    Choose(WriteFile("noise.bmp", Noise()));
    // The logo file is written even when refused, so its size on disk gives the excess: a
    // 0x60000-byte file would be reported as 32768 bytes over.
    const auto size = static_cast<int>(fs::file_size(LogoFile(false)));
    ASSERT_GT(size, 0x58000);
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text,
              shell::FormatText("Compressed image over %d bytes", size - 0x58000));
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Try less colors");
    EXPECT_FALSE(FormOstrel->btnFlash->Enabled());
    // The status tick re-evaluates the buttons, so it must not enable Start again for a refused
    // logo.
    Tick();
    EXPECT_FALSE(FormOstrel->btnFlash->Enabled()) << "the status tick leaves it disabled";
    // The bytes label shows zero written out of the whole encoded size.
    EXPECT_EQ(FormOstrel->lblBytes->Caption(), shell::FormatText("Bytes:%6d/%6d", 0, size));
}

TEST_F(LogoWindow, BitmapIsCentredOrStretchedOnTheDisplay) {
    OpenBoth();  // no projector: 1024 x 768, and Start stays disabled without a logo address
    // White border around a picture smaller than the display.
    const uint32_t corner = 0x00FFFFFF;
    // Bands with no size gives 640 x 480, centred at (1024 - 640) / 2 = 192 and (768 - 480) / 2 =
    // 144.
    Choose(WriteFile("small.bmp", Bands()));
    EXPECT_TRUE(boxes_.Boxes().empty());
    EXPECT_EQ(FormOstrel->pnlImgSize->Caption(), "640 x 480 x 24bit");
    EXPECT_TRUE(FormOstrel->GroupBoxBitmap->Visible());
    EXPECT_FALSE(FormOstrel->GroupBoxFlashOption->Visible());
    EXPECT_FALSE(FormOstrel->btnFlash->Enabled());
    const vcl::TImage& scaled = *FormOstrel->imgBufScaled;
    ASSERT_EQ(scaled.PictureWidth(), 1024);
    ASSERT_EQ(scaled.PictureHeight(), 768);
    auto at = [&scaled](int x, int y) { return scaled.PicturePixels()[y * 1024 + x]; };
    EXPECT_EQ(at(0, 0), corner);
    EXPECT_EQ(at(191, 300), corner) << "border left of the picture";
    EXPECT_EQ(at(192, 144 + 40), 0x0000FFu) << "the picture's first band starts at 192, 144";
    EXPECT_EQ(at(192 + 639, 144 + 479), 0x808080u);
    EXPECT_EQ(at(192 + 640, 300), corner);
    EXPECT_EQ(FormOstrel->imgBuf->PictureWidth(), 640);
    // imgBuf keeps the picture at full size while the control is drawn 200 wide.
    EXPECT_EQ(FormOstrel->imgBuf->Width(), 200);
    EXPECT_EQ(FormOstrel->Image1->PicturePixels(), scaled.PicturePixels()) << "the preview";

    // A picture as wide as the display but shorter is stretched, not centred, so the bottom row
    // 767 holds picture colour rather than border.
    Choose(WriteFile("wide.bmp", Bands(1024, 600)));
    EXPECT_EQ(FormOstrel->pnlImgSize->Caption(), "1024 x 600 x 24bit");
    EXPECT_EQ(FormOstrel->imgBufScaled->PicturePixels()[767 * 1024], 0x0000FFu)
        << "stretched to the bottom row";
}

TEST_F(LogoWindow, JpegColourDepthFollowsTheScreenAndTheButtons) {
    OpenBoth();
    {
        // Each override lasts only for its scope; a 16-bit screen must disable the 24-bit button
        // and select 16 bits.
        vcl::ScreenDepthOverride highColour(16);
        Choose(JpegFile("gradient.jpg"));
        EXPECT_TRUE(boxes_.Boxes().empty());
        EXPECT_TRUE(FormOstrel->GroupBoxJPEGColors->Visible());
        EXPECT_FALSE(FormOstrel->GroupBoxFlashMode->Visible());
        EXPECT_FALSE(FormOstrel->rb24bit->Enabled());
        EXPECT_TRUE(FormOstrel->rb16bit->Checked());
        EXPECT_EQ(FormOstrel->pnlImgSize->Caption(), "40 x 24 x 16bit");
        const std::vector<uint8_t> highColourLogo = ReadAll(LogoFile(false));

        FormOstrel->rb8bit->SetChecked(true);  // the button's click loads the file again
        EXPECT_EQ(FormOstrel->pnlImgSize->Caption(), "40 x 24 x 8bit");
        // The new depth is encoded again, so the logo file changes on disk.
        EXPECT_NE(ReadAll(LogoFile(false)), highColourLogo) << "encoded again";
    }
    {
        vcl::ScreenDepthOverride fewColours(8);
        // With an 8-bit screen a request for 24 bits falls back to 8, and both richer buttons are
        // disabled.
        FormOstrel->rb24bit->SetChecked(true);
        EXPECT_TRUE(FormOstrel->rb8bit->Checked());
        EXPECT_FALSE(FormOstrel->rb24bit->Enabled());
        EXPECT_FALSE(FormOstrel->rb16bit->Enabled());
        EXPECT_EQ(FormOstrel->pnlImgSize->Caption(), "40 x 24 x 8bit");
    }
    vcl::ScreenDepthOverride trueColour(32);
    // The 8-bit screen left the 24-bit button disabled, so it is enabled here before being
    // checked; on a 32-bit screen the 16-bit button comes back as well.
    FormOstrel->rb24bit->SetEnabled(true);
    FormOstrel->rb24bit->SetChecked(true);
    EXPECT_TRUE(FormOstrel->rb16bit->Enabled());
    EXPECT_EQ(FormOstrel->pnlImgSize->Caption(), "40 x 24 x 24bit");
    EXPECT_TRUE(boxes_.Boxes().empty());
}

// A 4 × 3 picture, its top row red, the rest green, in each of the formats that a logo can
// be loaded from besides BMP and JPEG.
constexpr uint32_t kRed = 0x0000FF;
// Same byte order as the window's pixels, in which 0x0000FF is the first band's colour.
constexpr uint32_t kGreen = 0x00FF00;

vcl::TBitmap SmallPicture() {
    // Filled green first, then the top row painted red over it.
    vcl::TBitmap picture(4, 3);
    picture.Canvas().Brush.Color = kGreen;
    picture.Canvas().FillRect({0, 0, 4, 3});
    picture.Canvas().Brush.Color = kRed;
    picture.Canvas().FillRect({0, 0, 4, 1});
    return picture;
}

// The picture as a BMP of its size would be flashed: centred on a ground of its top-left
// colour.
vcl::TBitmap OnDisplay(int width, int height) {
    // The ground takes the picture's top-left colour, red, so only the picture's two green rows
    // differ from it.
    vcl::TBitmap logo(width, height);
    logo.Canvas().Brush.Color = kRed;
    logo.Canvas().FillRect({0, 0, width, height});
    // Integer halves of the margin: on 1024 x 768 the picture lands at left 510, top 382, green
    // rows 383 and 384.
    const int left = (width - 4) / 2;
    const int top = (height - 3) / 2;
    logo.Canvas().Brush.Color = kGreen;
    logo.Canvas().FillRect({left, top + 1, left + 4, top + 3});
    return logo;
}

TEST_F(LogoWindow, LogoFormatFilesAreFlashedAsLoadedFittedToTheDisplay) {
    // The same picture in each logo format; the RLE rows list palette indexes per row, so the top
    // row takes the second colour, red.
    const std::pair<const char*, std::vector<uint8_t>> rows[] = {
        {"small.splb", logo::EncodeSplb(SmallPicture(), 4, 3)},
        {"small.splc", logo::EncodeSplc(SmallPicture(), 4, 3)},
        {"small.rle", Rle8Rows(4, {kGreen, kRed}, {1, 0, 0})},
    };
    for (const auto& [name, file] : rows) {
        SCOPED_TRACE(name);
        // A 0x7616 projector, so whatever the input format, the logo file written is SPLC.
        sim::ProjectorConfig config = Model7616();
        config.flash.chip = sim::kChip2MbBoot;
        config.information.logoAddress = firmware::kFlashBase7616 + 0x100000;
        sim::Projector& projector = Attach(config);
        // A BMP is loaded first so that the logo-format load must replace it and leave no boxes.
        Choose(WriteFile("splash.bmp", Bands()));  // the picture loaded before
        boxes_.Clear();
        Choose(WriteFile(name, file));
        EXPECT_TRUE(boxes_.Boxes().empty());
        EXPECT_EQ(FormOstrel->pnlImgSize->Caption(),
                  std::string(name) == "small.rle" ? "4 x 3 x 8bit" : "4 x 3 x 24bit");
        const auto width = static_cast<int>(shell::displayWidth);
        const auto height = static_cast<int>(shell::displayHeight);
        // The expected file is the small picture placed on the projector's reported display size
        // and encoded as SPLC, not the input file passed through.
        const std::vector<uint8_t> expected =
            logo::EncodeSplc(OnDisplay(width, height), width, height);
        EXPECT_EQ(ReadAll(LogoFile(true)), expected);
        ASSERT_TRUE(FormOstrel->btnFlash->Enabled());
        boxes_.Clear();
        ASSERT_TRUE(RunJob());
        EXPECT_TRUE(std::regex_match(LoggedStatus(), kVerifiedLine)) << LoggedStatus();
        // The flash holds exactly the fitted logo at the model's offset.
        EXPECT_EQ(projector.ReadFlash(0x100000, static_cast<uint32_t>(expected.size())), expected);
        Renew();
    }
}

TEST_F(LogoWindow, FailedImportsLeaveStartDisabledWithNothingToFlash) {
    // 64 bytes whose first is not a BMP signature.
    std::vector<uint8_t> notBitmap(64, 0);
    notBitmap[0] = 'X';
    struct Row {
        const char* name;
        std::vector<uint8_t> file;
        const char* caption;
    };
    const Row rows[] = {
        {"bad.bmp", {'B', 'M', 0, 0}, "Open BMP"},
        {"bad.jpg", {'B', 'M', 0, 0}, "Open JPG"},
        {"wrong.splb", {'N', 'o', 'p', 'e', 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1}, "Open SPLB"},
        {"wrong.splc", {'N', 'o', 'p', 'e', 1, 0, 1, 0}, "Open SPLC"},
        {"wrong.rle", notBitmap, "Open RLE8"},
        // 8192 × 8192 declared in twelve bytes
        {"huge.splb", {'S', 'p', 'l', 'b', 0, 0x20, 0, 0x20, 0xFF, 0xFF, 0xFF, 0xFF}, "Open SPLB"},
    };
    Attach({});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A good BMP is loaded first in every row so Start is enabled, and the failed import must
        // disable it again.
        Choose(WriteFile("splash.bmp", Bands()));
        ASSERT_TRUE(FormOstrel->btnFlash->Enabled());
        boxes_.Clear();
        Choose(WriteFile(row.name, row.file));
        ASSERT_EQ(boxes_.Boxes().size(), 1u);
        EXPECT_EQ(boxes_.Boxes()[0].text, "Image file error!!!");
        EXPECT_EQ(boxes_.Boxes()[0].caption, row.caption);
        // The busy cursor set during the load must be restored even though the load failed.
        EXPECT_EQ(FormOstrel->Cursor(), vcl::crDefault);
        EXPECT_FALSE(FormOstrel->btnFlash->Enabled());
        Tick();
        EXPECT_FALSE(FormOstrel->btnFlash->Enabled());
        // The handler is called directly, past the disabled button, and must still refuse to start
        // a job with the earlier picture.
        FormOstrel->btnFlashClick(nullptr);  // as if Start were pressed all the same
        EXPECT_FALSE(FlashJob.busy.load()) << "the earlier picture is not flashed";
    }
}

TEST_F(LogoWindow, AFailedLoadShowsNothingOfTheFileBefore) {
    // A folder named like a picture, so opening it fails at the file level rather than in
    // decoding.
    std::filesystem::create_directory(folder_ / "folder.bmp");
    struct Row {
        const char* name;
        std::vector<uint8_t> file;  // none: the name is a folder
    };
    const Row rows[] = {
        {"bad.bmp", {'B', 'M', 0, 0}},
        {"bad.img", {1, 2, 3}},
        {"folder.bmp", {}},
        {"picture.gif", {1, 2, 3}},
    };
    Attach({});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Choose(WriteFile("splash.bmp", Bands()));
        ASSERT_TRUE(FormOstrel->btnFlash->Enabled());
        ASSERT_GT(FormOstrel->Image1->PictureWidth(), 0);
        ASSERT_TRUE(FormOstrel->lblBytes->Visible());
        // Rows with no bytes choose the folder path itself instead of writing a file.
        Choose(row.file.empty() ? (folder_ / row.name).string() : WriteFile(row.name, row.file));
        // Every trace of the earlier good picture must be cleared: preview, size text, bitmap
        // group, bytes label and progress.
        EXPECT_EQ(FormOstrel->Image1->PictureWidth(), 0) << "the earlier picture";
        EXPECT_EQ(FormOstrel->pnlImgSize->Caption(), "") << "the earlier picture's size";
        EXPECT_FALSE(FormOstrel->GroupBoxBitmap->Visible());
        EXPECT_FALSE(FormOstrel->lblBytes->Visible()) << FormOstrel->lblBytes->Caption();
        EXPECT_EQ(FormOstrel->ProgressBar->Position(), 0);
        EXPECT_FALSE(FormOstrel->btnFlash->Enabled());
        boxes_.Clear();
    }
}

TEST_F(LogoWindow, TheFileChooserOffersEveryKindTheLoadTakes) {
    std::set<std::string> patterns;
    // Patterns from all filter entries are gathered into a set, so their grouping and order do not
    // matter, only that every extension the load takes is offered.
    for (const vcl::FileFilter& entry : vcl::ParseFileFilter(ostrel::kLogoFilter)) {
        patterns.insert(entry.patterns.begin(), entry.patterns.end());
    }
    EXPECT_EQ(patterns, (std::set<std::string>{"*.img", "*.bmp", "*.jpg", "*.jpeg", "*.rle",
                                               "*.splb", "*.splc"}));
    Attach({});
    // The window's open dialog uses the same filter once attached.
    EXPECT_EQ(FormOstrel->OpenDialog->Filter(), ostrel::kLogoFilter);
}

TEST_F(LogoWindow, LogoFileChangedOnDiskBeforeStartIsNotFlashed) {
    sim::ProjectorConfig config;
    config.flash.chip = sim::kChip2MbBoot;
    config.information.logoAddress = firmware::kFlashBase + 0x1E0000;
    sim::Projector& projector = Attach(config);
    Choose(WriteFile("splash.bmp", Bands()));
    ASSERT_TRUE(FormOstrel->btnFlash->Enabled());
    const std::vector<uint8_t> encoded = ReadAll(LogoFile(false));
    // Another program writes over the logo file between the load and Start.
    std::ofstream(LogoFile(false), std::ios::binary) << std::string(encoded.size(), 'x');
    ASSERT_TRUE(RunJob());
    EXPECT_TRUE(std::regex_match(LoggedStatus(), kVerifiedLine)) << LoggedStatus();
    // The flash holds the encoding made at load time, so the job sends the logo held since the
    // load and does not read the file again.
    EXPECT_EQ(projector.ReadFlash(0x1E0000, static_cast<uint32_t>(encoded.size())), encoded);
}

TEST_F(LogoWindow, LogoMadeForAnotherModelIsRefusedAtStart) {
    Attach({});
    Choose(WriteFile("splash.bmp", Bands()));
    ASSERT_TRUE(FormOstrel->btnFlash->Enabled());
    // A projector of the other model takes the first one's place between two status
    // ticks: Start stays enabled, the held logo is in the first one's format.
    sim::Projector& projector = Plug(Model7616());
    Tick();
    ASSERT_TRUE(FormOstrel->btnFlash->Enabled());
    boxes_.Clear();
    FormOstrel->btnFlash->Click();
    const std::vector<vcl::MessageRecord> shown = boxes_.Boxes();
    // Two questions answered OK, then the refusal explaining the format mismatch.
    ASSERT_EQ(shown.size(), 3u) << "the two questions, then why not";
    EXPECT_EQ(shown[2].caption, "Logo");
    EXPECT_NE(shown[2].text.find("1024x768 projector, the projector attached is 1024x768 (0x7616)"),
              std::string::npos)
        << shown[2].text;
    EXPECT_FALSE(FlashJob.busy.load());
    // Three seconds of events let the window's timers tick; with no job nothing must reach the
    // projector.
    vcl::PumpEvents(3000);  // three ticks: nothing moves
    // No bootloader entry and no erase show that the refusal came before any flash traffic.
    EXPECT_EQ(CountOf(projector, Command::EnterBootloader), 0u);
    EXPECT_TRUE(projector.ErasedSectors().empty());
}

TEST_F(LogoWindow, ReadOnlyPictureFolderPutsTheLogoInTheCacheFolder) {
    Attach({});
    const fs::path stick = folder_ / "stick";
    fs::create_directories(stick);
    const std::string picture = (stick / "splash.bmp").string();
    const std::vector<uint8_t> bands = Bands();
    std::ofstream(picture, std::ios::binary) << std::string(bands.begin(), bands.end());
    // Read and search only: the picture can be opened but no logo file can be written beside it.
    fs::permissions(stick, fs::perms::owner_read | fs::perms::owner_exec);
    struct Row {
        const char* name;
        fs::path cache;
        bool placed;
    };
    const Row rows[] = {{"cache folder writable", folder_ / "cache", true},
                        {"cache folder read-only too", stick / "cache", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ::setenv("XDG_CACHE_HOME", row.cache.c_str(), 1);
        boxes_.Clear();
        {
            // The choice runs inside this scope, which must be active for the folder modes to
            // decide the outcome.
            privileges::FileModesApply asUser;
            ASSERT_TRUE(asUser.Active());
            Choose(picture);
        }
        ::unsetenv("XDG_CACHE_HOME");
        ASSERT_EQ(boxes_.Boxes().size(), 1u);
        EXPECT_EQ(boxes_.Boxes()[0].caption, "File error");
        // The fallback location is the cache folder's ostrel subfolder, holding the usual SPLB
        // name.
        const fs::path cached = row.cache / "ostrel" / logo::kSplbFileName;
        if (row.placed) {
            EXPECT_EQ(boxes_.Boxes()[0].text,
                      "Compressed file creation error!\n\nThe picture's folder cannot be "
                      "written; the logo file was put in\n" +
                          cached.parent_path().string());
            EXPECT_TRUE(fs::exists(cached));
        } else {
            // Why not, naming the cache folder that could not be made.
            EXPECT_EQ(boxes_.Boxes()[0].text.rfind("Compressed file creation error!\n\n", 0), 0u);
            EXPECT_NE(boxes_.Boxes()[0].text.find(row.cache.string()), std::string::npos)
                << boxes_.Boxes()[0].text;
        }
        // Start is enabled only when the logo file could be placed somewhere.
        EXPECT_EQ(FormOstrel->btnFlash->Enabled(), row.placed);
        // In neither row may a logo file appear in the read-only folder.
        EXPECT_FALSE(fs::exists(stick / logo::kSplbFileName));
    }
}

TEST_F(LogoWindow, JpegNamesAndPicturesCutShort) {
    OpenBoth();
    vcl::ScreenDepthOverride trueColour(32);
    const std::vector<uint8_t> whole =
        ReadAll(fs::path(OSTREL_SOURCE_DIR) / "fuzz/corpus/logo_jpeg/gradient.jpg");
    // The longer .jpeg extension loads as JPEG like .jpg does.
    Choose(WriteFile("whole.jpeg", whole));
    EXPECT_TRUE(boxes_.Boxes().empty());
    EXPECT_EQ(FormOstrel->pnlImgSize->Caption(), "40 x 24 x 24bit");
    EXPECT_TRUE(FormOstrel->GroupBoxJPEGColors->Visible());

    // Cut in the picture data, after the headers.
    Choose(WriteFile("cut.JPEG", std::vector<uint8_t>(whole.begin(), whole.end() - 40)));
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text,
              "The picture file is incomplete: the part missing at its end shows grey.");
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Open JPG");
    // The headers are intact, so the size text still reports the picture; only the missing tail is
    // drawn grey.
    EXPECT_EQ(FormOstrel->pnlImgSize->Caption(), "40 x 24 x 24bit");
}

}  // namespace
}  // namespace apptest
