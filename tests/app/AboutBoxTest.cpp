// The about box: made after the main window, its texts fixed then, shown modally from the
// logo picture.
#include <gtest/gtest.h>

#include <QTimer>

#include "tests/app/OstrelFixture.h"

namespace apptest {
namespace {

using namespace vcl;
using shell::AboutBox;

// Fixture that opens the main window first and only then creates the about box. The box takes the
// main window's caption as its product name when it is created, so this order is what the tests
// rely on.
class About : public OstrelWindow {
  protected:
    void SetUp() override {
        OstrelWindow::SetUp();
        Open();
        Application->CreateForm(shell::AboutBox);
    }
};

TEST_F(About, NamesTheProgramAndCentresTheRightsNotice) {
    EXPECT_EQ(AboutBox->Caption(), "About");
    EXPECT_EQ(AboutBox->ClientWidth(), 504);
    EXPECT_EQ(AboutBox->ClientHeight(), 262);
    EXPECT_EQ(AboutBox->BorderStyle(), bsDialog);
    EXPECT_EQ(AboutBox->Position(), poScreenCenter);
    EXPECT_EQ(AboutBox->Font()->Height(), -14);
    EXPECT_FALSE(AboutBox->Visible());
    EXPECT_EQ(AboutBox->ProductName->Caption(), ostrel::FormOstrel->Caption());
    EXPECT_EQ(AboutBox->Version->Caption(), "");
    EXPECT_EQ(AboutBox->Copyright->Caption(), shell::kRightsNotice);
    EXPECT_EQ(AboutBox->Copyright->Top(), 98);
    EXPECT_EQ(AboutBox->Comments->Caption(), "");
    // Centred across the dialog as it shows on screen, frame included.
    AboutBox->Show();
    // Width exceeds ClientWidth only once the box is shown with its frame. Centring is therefore
    // measured against Width: a Width of 510 and a label 200 wide give a Left of 155.
    EXPECT_GT(AboutBox->Width(), AboutBox->ClientWidth());
    EXPECT_EQ(AboutBox->Copyright->Left(), (AboutBox->Width() - AboutBox->Copyright->Width()) / 2);
    EXPECT_EQ(AboutBox->Comments->Left(), (AboutBox->Width() - AboutBox->Comments->Width()) / 2);
    AboutBox->Hide();
    EXPECT_GT(AboutBox->ProgramIcon->PictureWidth(), 0);

    EXPECT_EQ(AboutBox->OKButton->Caption(), "OK");
    EXPECT_EQ(AboutBox->OKButton->Left(), 209);
    EXPECT_EQ(AboutBox->OKButton->Top(), 230);
    EXPECT_EQ(AboutBox->OKButton->Width(), 92);
    EXPECT_EQ(AboutBox->OKButton->Height(), 30);
    EXPECT_TRUE(AboutBox->OKButton->Default());
    EXPECT_EQ(AboutBox->OKButton->ModalResult(), mrOk);
}

TEST_F(About, KeepsTheCaptionItWasMadeWith) {
    // The caption is changed after the box was made, so ProductName must still hold the caption as
    // first built.
    ostrel::FormOstrel->SetCaption("changed");
    EXPECT_EQ(AboutBox->ProductName->Caption(),
              "Projector Ostrel     Release: 5.2  Revision: 1.24H3 ");
}

TEST_F(About, LogoClickShowsItModallyUntilOk) {
    bool shownModally = false;
    // The zero-delay timer fires inside the modal loop that the logo click at 173 enters. It
    // records the modal state and presses OK; without it, the Click would never return.
    QTimer::singleShot(0, [&] {
        shownModally = AboutBox->Modal() && AboutBox->Visible();
        AboutBox->OKButton->Click();
    });
    ostrel::FormOstrel->ImageOEMLogo->Click();
    EXPECT_TRUE(shownModally);
    EXPECT_FALSE(AboutBox->Visible());
    EXPECT_EQ(AboutBox->ModalResult(), mrOk);
}

}  // namespace
}  // namespace apptest
