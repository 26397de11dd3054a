// The picture importers of the main window: each reads the chosen file, draws it into
// the import buffer, fits it to the projector's display in the scaled logo buffer (from
// which the file load encodes the logo that is flashed), shows that in the preview and
// prints the picture's size.
#include <vector>

#include "domain/logo/LogoImport.h"
#include "app/ostrel/Ostrel_BCCunit.h"
#include "app/shell/ProjectorInfo.h"
#include "platform/vcl/core/BmpFile.h"
#include "platform/vcl/core/ScreenDepth.h"

namespace ostrel {

using namespace vcl;

namespace {

constexpr char kImageFileError[] = "Image file error!!!";
constexpr char kIncompletePicture[] =
    "The picture file is incomplete: the part missing at its end shows grey.";
// The import buffer's control is kept at this size; its bitmap has the picture's.
constexpr int kImportBufferWidth = 200;
constexpr int kImportBufferHeight = 150;

// A bitmap's colours as the picture of an image control.
void ShowBitmap(TImage& image, const TBitmap& bitmap) {
    const std::vector<TColor>& pixels = bitmap.Pixels();
    std::vector<uint32_t> colours(pixels.begin(), pixels.end());
    image.SetPicture(bitmap.Width(), bitmap.Height(), colours);
}

logo::JpegDepthButton CheckedDepthButton(const TFormOstrel& form) {
    if (form.rb8bit->Checked()) {
        return logo::JpegDepthButton::rb8bit;
    }
    return form.rb16bit->Checked() ? logo::JpegDepthButton::rb16bit
                                   : logo::JpegDepthButton::rb24bit;
}

int DisplayWidth() {
    return static_cast<int>(shell::displayWidth);
}

int DisplayHeight() {
    return static_cast<int>(shell::displayHeight);
}

}  // namespace

void TFormOstrel::ShowScaled(const TBitmap& scaled) {
    scaledLogo_ = scaled;
    imgBufScaled->SetWidth(scaled.Width());
    imgBufScaled->SetHeight(scaled.Height());
    ShowBitmap(*imgBufScaled, scaledLogo_);
    // The preview stretches the whole logo over itself.
    ShowBitmap(*Image1, scaledLogo_);
}

void TFormOstrel::ShowImported(const TBitmap& picture) {
    importPicture_ = picture;
    imgBuf->SetWidth(kImportBufferWidth);
    imgBuf->SetHeight(kImportBufferHeight);
    ShowBitmap(*imgBuf, importPicture_);
}

void TFormOstrel::ImportPictureFile(logo::PictureKind kind, const char* caption) {
    ImportPictureFile(kind, caption, logo::JpegColourChoice{});
}

void TFormOstrel::ImportPictureFile(logo::PictureKind kind, const char* caption,
                                    const logo::JpegColourChoice& colours) {
    try {
        const std::vector<uint8_t> file = ReadWholeFile(OpenDialog->FileName());
        const logo::ImportedPicture imported =
            logo::ImportPicture(kind, file, colours, DisplayWidth(), DisplayHeight());
        ShowImported(imported.picture);
        ShowScaled(imported.scaled);
        pnlImgSize->SetCaption(imported.sizeText);
        pictureImported_ = true;
        if (imported.cutShort) {
            MessageBox(kIncompletePicture, caption);
        }
    } catch (const std::exception&) {
        MessageBox(kImageFileError, caption);
    }
}

void TFormOstrel::ActionBMPExecute(TObject* /*sender*/) {
    ImportPictureFile(logo::PictureKind::bmp, "Open BMP");
}

void TFormOstrel::ActionJPEGExecute(TObject* /*sender*/) {
    const logo::JpegColourChoice colours =
        logo::ChooseJpegColours(ScreenColorDepth(), CheckedDepthButton(*this));
    rb24bit->SetEnabled(colours.rb24bitEnabled);
    rb16bit->SetEnabled(colours.rb16bitEnabled);
    rb8bit->SetEnabled(colours.rb8bitEnabled);
    // Checking a button runs its click, the file load, which is running already and
    // ignores the nested call.
    switch (colours.checked) {
        case logo::JpegDepthButton::rb24bit:
            rb24bit->SetChecked(true);
            break;
        case logo::JpegDepthButton::rb16bit:
            rb16bit->SetChecked(true);
            break;
        case logo::JpegDepthButton::rb8bit:
            rb8bit->SetChecked(true);
            break;
    }
    ImportPictureFile(logo::PictureKind::jpeg, "Open JPG", colours);
}

// The files of the logo formats and run-length bitmaps are flashed as loaded: fitted to
// the display as any picture is, and encoded again for the projector's model.
void TFormOstrel::ActionRLE8Execute(TObject* /*sender*/) {
    ImportPictureFile(logo::PictureKind::rle8, "Open RLE8");
}

void TFormOstrel::ActionSPLBExecute(TObject* /*sender*/) {
    ImportPictureFile(logo::PictureKind::splb, "Open SPLB");
}

void TFormOstrel::ActionSPLCExecute(TObject* /*sender*/) {
    ImportPictureFile(logo::PictureKind::splc, "Open SPLC");
}

}  // namespace ostrel
