// Loading a firmware image through Choose: the window's fields, the image check with its
// failures, the boot-area option, and the flash table dialog.
#include <gtest/gtest.h>

#include <filesystem>

#include "domain/info/InfoText.h"
#include "tests/app/JobFixture.h"

namespace apptest {
namespace {

using ostrel::FlashJob;
using ostrel::FormOstrel;

// 0x8000 is 32768 bytes. Skipping the boot area starts at 0x4000 (16384), exactly half, so the
// progress bar then reads 50.
constexpr uint32_t kImageSize = 0x8000;

// `layout2` builds the 0x7616 layout of the sample image; false gives the layout-1 image that most
// tests use.
std::vector<uint8_t> Image(bool layout2, uint32_t size = kImageSize) {
    firmware::SampleImageSpec spec;
    spec.size = size;
    spec.model7616 = layout2;
    return firmware::MakeSampleImage(spec);  // release 2008/01/15B
}

// Fixture that opens both windows before each test, so Choose and the flash table dialog are
// ready.
class FileLoading : public JobWindow {
  protected:
    void SetUp() override {
        JobWindow::SetUp();
        OpenBoth();
    }
    // Writes the bytes under the test folder and returns the path that Choose and RunJob take.
    std::string ImageFile(const std::vector<uint8_t>& image, const std::string& name = "fw.img") {
        return WriteFile(name, image);
    }
    // The caption pads each number to six places, e.g. "Bytes: 16384/ 32768".
    std::string Bytes(int position, int total) const {
        return shell::FormatText("Bytes:%6d/%6d", position, total);
    }
};

TEST_F(FileLoading, ValidImageFillsTheFieldsAndEnablesStart) {
    for (bool skipBoot : {false, true}) {
        SCOPED_TRACE(skipBoot ? "boot skipped" : "whole image");
        FormOstrel->CheckBoxSkipBoot->SetChecked(skipBoot);
        // A name with a space and an extension: the fields must show "Release 5" without ".img".
        const std::string path = ImageFile(Image(false), "Release 5.img");
        Choose(path);
        ASSERT_FALSE(dialogs_.Requests().empty());
        EXPECT_EQ(dialogs_.Requests().back().filter, "Projector firmware image|*.img");
        EXPECT_EQ(dialogs_.Requests().back().defaultExt, "IMG");
        EXPECT_TRUE(boxes_.Boxes().empty());
        EXPECT_TRUE(ostrel::imageCheck.imageValid);
        EXPECT_EQ(FormOstrel->editDirectory->Text(), folder_.string());
        EXPECT_EQ(FormOstrel->editFlashFile->Text(), "Release 5");
        EXPECT_EQ(FormOstrel->FlashFileName(), "Release 5");
        // Skipping the boot area moves the start to 16384, so the bar reads 16384*100/32768 = 50.
        // The whole image gives 0 and 0.
        const int position = skipBoot ? 16384 : 0;
        EXPECT_EQ(FlashJob.position.load(), position);
        EXPECT_EQ(FlashJob.total.load(), static_cast<int>(kImageSize));
        EXPECT_EQ(FormOstrel->lblBytes->Caption(), Bytes(position, kImageSize));
        EXPECT_TRUE(FormOstrel->lblBytes->Visible());
        EXPECT_EQ(FormOstrel->ProgressBar->Position(),
                  position * 100 / static_cast<int>(kImageSize));
        EXPECT_EQ(FormOstrel->lblTime->Caption(), "Time:00:00");
        EXPECT_TRUE(FormOstrel->lblTime->Visible());
        EXPECT_FALSE(FormOstrel->lblCheckSum->Visible());
        EXPECT_EQ(FormOstrel->GroupBoxFlashOption->Caption(), "Firmware image");
        EXPECT_TRUE(FormOstrel->GroupBoxFlashOption->Visible());
        EXPECT_FALSE(FormOstrel->GroupBoxBitmap->Visible());
        EXPECT_TRUE(FormOstrel->GroupBoxFlashMode->Enabled());
        EXPECT_TRUE(FormOstrel->GroupBoxFlashMode->Visible());
        EXPECT_FALSE(FormOstrel->GroupBoxJPEGColors->Visible());
        EXPECT_TRUE(FormOstrel->btnFlash->Enabled());
        EXPECT_EQ(FormOstrel->Cursor(), vcl::crDefault);
        // Renew resets the window state so the second pass starts from a fresh load.
        Renew();
    }
}

TEST_F(FileLoading, SkipBootClickMovesTheStartOnlyWhileStartIsEnabled) {
    Choose(ImageFile(Image(false)));
    FormOstrel->CheckBoxSkipBoot->SetChecked(true);
    EXPECT_EQ(FlashJob.position.load(), 0x4000);
    EXPECT_EQ(FormOstrel->lblBytes->Caption(), Bytes(16384, kImageSize));
    EXPECT_EQ(FormOstrel->ProgressBar->Position(), 50);
    FormOstrel->CheckBoxSkipBoot->SetChecked(false);
    EXPECT_EQ(FlashJob.position.load(), 0);
    EXPECT_EQ(FormOstrel->ProgressBar->Position(), 0);

    // Disabling Start stands for a running job. From then on the checkbox must not move the start
    // position or the label.
    FormOstrel->btnFlash->SetEnabled(false);  // as during a job
    FormOstrel->CheckBoxSkipBoot->SetChecked(true);
    EXPECT_EQ(FlashJob.position.load(), 0);
    EXPECT_EQ(FormOstrel->lblBytes->Caption(), Bytes(0, kImageSize));
}

struct InvalidRow {
    const char* name;
    std::vector<uint8_t> (*bytes)();
};

TEST_F(FileLoading, InvalidImagesAreRefusedAndNeverPassOnAnEarlierTable) {
    // Each row spoils one part of a valid image. It flips a byte at 0x4000 or 0x6000, cuts the
    // file 100 bytes into the table at 0x4000, cuts it before 0x7002, gives a layout-2 image to a
    // window without a 0x7616 projector, or is empty.
    const InvalidRow rows[] = {
        {"table signature broken",
         [] {
             std::vector<uint8_t> image = Image(false);
             image[0x4000] ^= 0xFF;
             return image;
         }},
        {"application code without the signature",
         [] {
             std::vector<uint8_t> image = Image(false);
             image[0x6000] ^= 0xFF;
             return image;
         }},
        {"cut inside the flash table",
         [] {
             std::vector<uint8_t> image = Image(false);
             image.resize(0x4000 + 100);
             return image;
         }},
        {"cut before the release record",
         [] {
             std::vector<uint8_t> image = Image(false);
             image.resize(0x7002);
             return image;
         }},
        {"a layout-2 image while no 0x7616 projector was identified", [] { return Image(true); }},
        {"empty file", [] { return std::vector<uint8_t>{}; }},
    };
    for (const InvalidRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A valid image first: its table copies must not make the next file pass.
        Choose(ImageFile(Image(false), "good.img"));
        ASSERT_TRUE(ostrel::imageCheck.imageValid);
        boxes_.Clear();
        Choose(ImageFile(row.bytes(), "bad.img"));
        EXPECT_FALSE(ostrel::imageCheck.imageValid);
        ASSERT_EQ(boxes_.Boxes().size(), 1u);
        EXPECT_EQ(boxes_.Boxes()[0].text, "Invalid firmware signature!");
        EXPECT_EQ(boxes_.Boxes()[0].caption, "IMG error");
        EXPECT_EQ(boxes_.Boxes()[0].kind, vcl::BoxKind::Plain);
        EXPECT_FALSE(FormOstrel->btnFlash->Enabled());
        EXPECT_EQ(FormOstrel->Cursor(), vcl::crDefault);
        // The name field shows the refused file even though Start stays disabled.
        EXPECT_EQ(FormOstrel->editFlashFile->Text(), "bad");
        boxes_.Clear();
    }
}

TEST_F(FileLoading, FilesThatCannotBeReadAreReportedAsFileErrors) {
    Choose(ImageFile(Image(false)));
    ASSERT_TRUE(FormOstrel->btnFlash->Enabled());
    // A directory with an .img name; gone.img is never written at all.
    std::filesystem::create_directory(folder_ / "folder.img");
    // A file that is gone by the time it is loaded, and a name that is no file.
    for (const char* name : {"gone.img", "folder.img"}) {
        SCOPED_TRACE(name);
        boxes_.Clear();
        Choose((folder_ / name).string());
        ASSERT_EQ(boxes_.Boxes().size(), 1u);
        EXPECT_EQ(boxes_.Boxes()[0].text, "Read flash image");
        EXPECT_EQ(boxes_.Boxes()[0].caption, "File Error");
        // Read failures use the application box with OK and Cancel, unlike the plain box used for
        // a bad signature.
        EXPECT_EQ(boxes_.Boxes()[0].buttons, vcl::mbOKCancel);
        EXPECT_EQ(boxes_.Boxes()[0].kind, vcl::BoxKind::Application);
        EXPECT_FALSE(ostrel::imageCheck.imageValid);
        EXPECT_FALSE(FormOstrel->btnFlash->Enabled());
        EXPECT_EQ(FormOstrel->Cursor(), vcl::crDefault);
    }
}

TEST_F(FileLoading, CancelledDialogAndUnknownExtensions) {
    Choose(ImageFile(Image(false)));
    ASSERT_TRUE(FormOstrel->btnFlash->Enabled());
    // The next file dialog returns without a file; the click after it must leave the earlier valid
    // load in place.
    dialogs_.Cancel();
    FormOstrel->btnChoose->Click();
    EXPECT_TRUE(FormOstrel->btnFlash->Enabled()) << "a cancelled dialog changes nothing";
    EXPECT_EQ(FormOstrel->editFlashFile->Text(), "fw");

    // Non-image names are refused without any box, yet the name and folder fields are still
    // updated.
    for (const char* name : {"picture.gif", "noextension"}) {
        SCOPED_TRACE(name);
        Choose(WriteFile(name, {1, 2, 3}));
        EXPECT_TRUE(boxes_.Boxes().empty());
        EXPECT_FALSE(FormOstrel->btnFlash->Enabled());
        EXPECT_FALSE(ostrel::imageCheck.imageValid);
        EXPECT_EQ(FormOstrel->editFlashFile->Text(), vcl::ExtractFileNameWithoutExt(name));
        EXPECT_EQ(FormOstrel->editDirectory->Text(), folder_.string());
    }
}

TEST_F(FileLoading, ImageReplacedAfterItsCheckIsNotWhatIsFlashed) {
    const std::vector<uint8_t> checked = Image(false);
    std::vector<uint8_t> other = Image(false);
    // The last byte lies outside what the check reads, so both images pass the check alike.
    other[kImageSize - 1] ^= 0xFF;  // a byte the check does not read
    sim::ProjectorConfig config;
    config.flash.chip = sim::kChip2MbBoot;
    sim::Projector& projector = Plug(config);
    Tick();
    const std::string path = ImageFile(checked);
    Choose(path);
    ASSERT_TRUE(FormOstrel->btnFlash->Enabled());
    // Replaced in one rename, then written over in place: neither reaches the projector.
    std::filesystem::rename(ImageFile(other, "other.img"), path);
    ASSERT_TRUE(RunJob());
    EXPECT_EQ(projector.ReadFlash(0, kImageSize), checked);
    Choose(path);
    ASSERT_TRUE(FormOstrel->btnFlash->Enabled());
    // Choose read `other` from the path; writing `checked` over the file afterwards must not
    // change what is flashed.
    ImageFile(checked, "fw.img");
    ASSERT_TRUE(RunJob());
    EXPECT_EQ(projector.ReadFlash(0, kImageSize), other);
}

TEST_F(FileLoading, LongNamesAreCutToTheNameBuffer) {
    const std::string name(200, 'n');
    Choose(ImageFile(Image(false), name + ".img"));
    // A 200-character name is cut to 131 characters when stored as the flash file name.
    EXPECT_EQ(FormOstrel->FlashFileName(), std::string(131, 'n'));
}

TEST_F(FileLoading, FlashTableDialogShowsTheNineRowsAndTheRelease) {
    ostrel::TFormFlashImgInfo& dialog = *ostrel::FormFlashImgInfo;
    EXPECT_FALSE(dialog.Visible());
    EXPECT_EQ(dialog.Caption(), "Flash Table Infomation");
    // Before any valid image is loaded, the double click must leave the dialog hidden.
    FormOstrel->editFlashFileDblClick(nullptr);
    EXPECT_FALSE(dialog.Visible()) << "no valid image yet";

    Choose(ImageFile(Image(false)));
    FormOstrel->editFlashFileDblClick(FormOstrel->editFlashFile);
    ASSERT_TRUE(dialog.Visible());
    // The row captions and values expected from the sample layout-1 image, each value drawn in the
    // Fixedsys font.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"FT Signature:", "0x01234567"}, {"Application code ", "0xFE206000"},
        {"Boot code", "0xFE200000"},     {"OSD data", "0xFE210000"},
        {"Splash logo", "0xFE380000"},   {"ASIC config", "0x00000000"},
        {"App config", "0x00000000"},    {"Others binary", "0xFE207000"},
        {"Sequence code", "0x00000000"}};
    vcl::TLabel* const values[] = {dialog.lblSig,  dialog.lblApp,    dialog.lblBoot,
                                   dialog.lblOSD,  dialog.lblLogo,   dialog.lblASIC,
                                   dialog.lblAppC, dialog.lblOthers, dialog.lblSeq};
    for (size_t row = 0; row < rows.size(); ++row) {
        EXPECT_EQ(dialog.rowCaptions[row]->Caption(), rows[row].first);
        EXPECT_EQ(values[row]->Caption(), rows[row].second) << rows[row].first;
        EXPECT_EQ(values[row]->Font()->Name(), "Fixedsys");
    }
    EXPECT_EQ(dialog.lblAppVer->Caption(), "Release:2008/01/15B");

    // The double click toggles the dialog, and Close hides it as well.
    FormOstrel->editFlashFileDblClick(nullptr);
    EXPECT_FALSE(dialog.Visible()) << "a second double click hides it";
    FormOstrel->editFlashFileDblClick(nullptr);
    ASSERT_TRUE(dialog.Visible());
    dialog.Button1->Click();
    EXPECT_FALSE(dialog.Visible()) << "Close hides it";

    // An invalid file: the double click does nothing, whether the dialog is open or not.
    FormOstrel->editFlashFileDblClick(nullptr);
    ASSERT_TRUE(dialog.Visible());
    Choose(WriteFile("broken.img", {1, 2, 3}));
    FormOstrel->editFlashFileDblClick(nullptr);
    EXPECT_TRUE(dialog.Visible());
    dialog.Button1Click(nullptr);
    FormOstrel->editFlashFileDblClick(nullptr);
    EXPECT_FALSE(dialog.Visible());
}

TEST_F(FileLoading, FlashTableDialogOfALayout2ImageShowsNoStaleAddresses) {
    // A layout-1 load leaves table copies that the layout-2 dialog must not show.
    Choose(ImageFile(Image(false), "layout1.img"));  // leaves a layout-1 table copy
    Plug(Model7616());
    Tick();
    ASSERT_TRUE(lnk::model7616.load());
    Choose(ImageFile(Image(true), "layout2.img"));
    ASSERT_TRUE(ostrel::imageCheck.imageValid);
    FormOstrel->editFlashFileDblClick(nullptr);
    ostrel::TFormFlashImgInfo& dialog = *ostrel::FormFlashImgInfo;
    ASSERT_TRUE(dialog.Visible());
    EXPECT_EQ(dialog.lblSig->Caption(), "0x01234567");
    for (vcl::TLabel* value : {dialog.lblApp, dialog.lblBoot, dialog.lblOthers, dialog.lblSeq}) {
        // Addresses that the layout-2 table lacks are shown as a padded "n/a" rather than values
        // left from the earlier file.
        EXPECT_EQ(value->Caption(), "   n/a    ");
    }
    EXPECT_EQ(dialog.lblAppVer->Caption(), "Release:2008/01/15B");
}

}  // namespace
}  // namespace apptest
