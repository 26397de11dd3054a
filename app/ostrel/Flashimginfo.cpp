/*
 * Shows the flash table of the last checked firmware image in a small dialog, one hex value per
 * part, with the image's release beneath. The constructor builds nine rows of caption and value
 * labels, the release line and a Close button. FormShow refills them each time the window is
 * shown: from the table1 copy in imageCheck, or, for an image checked as layout 2, from table2's
 * signature with the other rows marked n/a. Close only hides the window, so the same dialog is
 * reused.
 */
#include "app/ostrel/Flashimginfo.h"

#include "domain/firmware/FirmwareImage.h"
#include "app/ostrel/LoadedImage.h"
#include "domain/info/InfoText.h"

namespace ostrel {

using namespace vcl;

TFormFlashImgInfo* FormFlashImgInfo = nullptr;

namespace {

// Row captions, in the same order as the value labels and table fields that the constructor and
// FormShow pair with them by index.
constexpr char kRowCaptions[9][20] = {"FT Signature:", "Application code ", "Boot code",
                                      "OSD data",      "Splash logo",       "ASIC config",
                                      "App config",    "Others binary",     "Sequence code"};
// Row n sits at 12 + n * 26 pixels, so the ninth row (n = 8) is at 220 and the release line below
// it at 252.
constexpr int kFirstRowTop = 12;
constexpr int kRowPitch = 26;
// What a row shows where a layout-2 table has no such field.
constexpr char kNoField[] = "   n/a    ";

// Reads four bytes as a little-endian word: the bytes 0x78 0x56 0x34 0x12 give 0x12345678.
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

std::string Hex(uint32_t value) {
    return shell::FormatText("0x%08X", value);
}

}  // namespace

TFormFlashImgInfo::TFormFlashImgInfo(TComponent* owner) : TForm(owner) {
    SetCaption("Flash Table Infomation");
    SetBorderStyle(bsDialog);
    SetBounds(708, 130, 276, 351);
    SetColor(clBtnShadow);
    Font()->SetName("MS Sans Serif");
    OnShow = Method(this, &TFormFlashImgInfo::FormShow);

    // Pointers to the members, so the row loop can store each value label it creates.
    TLabel** values[] = {&lblSig,  &lblApp,  &lblBoot,   &lblOSD, &lblLogo,
                         &lblASIC, &lblAppC, &lblOthers, &lblSeq};
    for (int row = 0; row < 9; ++row) {
        *values[row] = AddRow(row, kRowCaptions[row]);
    }

    lblAppVer = new TLabel(this);
    lblAppVer->SetParent(this);
    lblAppVer->SetAutoSize(false);
    lblAppVer->SetBounds(8, kFirstRowTop + 9 * kRowPitch + 6, 252, 16);
    lblAppVer->SetAlignment(taCenter);
    lblAppVer->SetCaption("          ?         ");

    Button1 = new TButton(this);
    Button1->SetParent(this);
    Button1->SetBounds(96, 280, 75, 25);
    Button1->SetCaption("Close");
    Button1->OnClick = Method(this, &TFormFlashImgInfo::Button1Click);
}

// Creates one row's caption label at x 16 and its value label at x 140 in a fixed-width font, and
// returns the value label for FormShow to fill.
TLabel* TFormFlashImgInfo::AddRow(int row, const char* caption) {
    const int top = kFirstRowTop + row * kRowPitch;
    auto* name = new TLabel(this);
    name->SetParent(this);
    name->SetBounds(16, top, 0, 16);
    name->SetCaption(caption);
    rowCaptions[static_cast<size_t>(row)] = name;

    auto* value = new TLabel(this);
    value->SetParent(this);
    value->SetBounds(140, top, 0, 16);
    value->Font()->SetName("Fixedsys");
    value->SetCaption("0x00000000");
    return value;
}

void TFormFlashImgInfo::FormShow(TObject* /*sender*/) {
    // Decoded again on every show, so the table of a later load appears the next time the window
    // opens.
    const firmware::FlashTable table = firmware::DecodeFlashTable(imageCheck.table1);
    const uint32_t fields[] = {table.ftSignature, table.appCode,      table.bootCode,
                               table.osdData,     table.splashLogo,   table.asicConfig,
                               table.appConfig,   table.othersBinary, table.sequenceCode};
    TLabel* const values[] = {lblSig,  lblApp,  lblBoot,   lblOSD, lblLogo,
                              lblASIC, lblAppC, lblOthers, lblSeq};
    for (size_t row = 0; row < 9; ++row) {
        values[row]->SetCaption(Hex(fields[row]));
    }
    if (imageCheckedAsLayout2) {
        // The layout-2 table names none of these parts; its own signature is the only
        // field that means the same, and the layout-1 copy belongs to an older image.
        lblSig->SetCaption(Hex(Le32(&imageCheck.table2[0])));
        for (size_t row = 1; row < 9; ++row) {
            values[row]->SetCaption(kNoField);
        }
    }
    lblAppVer->SetCaption("Release:" + firmware::FormatRelease(imageCheck.imageRelease));
}

void TFormFlashImgInfo::Button1Click(TObject* /*sender*/) {
    Hide();
}

}  // namespace ostrel
