#include "platform/vcl/QtMessageBox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QSpacerItem>

#include "platform/vcl/Application.h"
#include "platform/vcl/QtSupport.h"
#include "platform/vcl/WindowThread.h"

namespace vcl {
namespace {

// Room a title bar takes beside its text: the window's icon and its buttons, with margins.
constexpr int kTitleBarRoom = 120;

QWidget* VisibleMainForm() {
    if (Application == nullptr || Application->MainForm() == nullptr ||
        !Application->MainForm()->Visible()) {
        return nullptr;
    }
    return Application->MainForm()->Widget();
}

QWidget* OwnerOf(const MessageRecord& box) {
    return box.kind == BoxKind::Application ? VisibleMainForm() : nullptr;
}

// A box shown over the window it speaks for, owned by it or not, wide enough for its
// whole title.
class Box final : public QMessageBox {
  public:
    Box(QWidget* owner, QWidget* over) : QMessageBox(owner), over_(over) {}

    // The narrowest width that shows `title` whole in a title bar drawn in the
    // application's font, bold as window managers draw titles.
    static int TitleWidth(const QString& title) {
        QFont font = QApplication::font();
        font.setBold(true);
        return QFontMetrics(font).horizontalAdvance(title) + kTitleBarRoom;
    }

    // Widens the box's layout (the box sizes itself from it when shown).
    void KeepTitleWhole() {
        auto* grid = qobject_cast<QGridLayout*>(layout());
        if (grid == nullptr) {
            return;
        }
        grid->addItem(new QSpacerItem(TitleWidth(windowTitle()), 0, QSizePolicy::Minimum,
                                      QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }

  protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);  // the box takes its size here
        if (!event->spontaneous()) {
            CentreOver();
        }
    }

    // The box may size itself again once its style and fonts are applied: it stays
    // centred (its size is fixed, so no person resizes it).
    void resizeEvent(QResizeEvent* event) override {
        QMessageBox::resizeEvent(event);
        if (isVisible()) {
            CentreOver();
        }
    }

  private:
    // Client area centred over client area: with frames alike, the frames are centred
    // too, and no frame size is needed (the box's is not known before it is shown).
    void CentreOver() {
        if (over_ == nullptr) {
            return;
        }
        QRect place(QPoint(0, 0), size());
        place.moveCenter(over_->geometry().center());
        if (place != geometry()) {
            setGeometry(place);
        }
    }

    QWidget* over_;
};

int ShowOnWindowThread(const MessageRecord& box) {
    Box dialog(OwnerOf(box), VisibleMainForm());
    dialog.setWindowTitle(qt::ToQ(box.caption));
    // Plain text: the texts hold "<OK>" and runs of blanks that must show as they are.
    dialog.setTextFormat(Qt::PlainText);
    dialog.setText(qt::ToQ(box.text));
    QPushButton* ok = dialog.addButton(QMessageBox::Ok);
    QPushButton* cancel =
        box.buttons == mbOKCancel ? dialog.addButton(QMessageBox::Cancel) : nullptr;
    dialog.setDefaultButton(ok);
    dialog.setEscapeButton(cancel != nullptr ? cancel : ok);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.KeepTitleWhole();
    dialog.exec();
    return cancel != nullptr && dialog.clickedButton() == cancel ? idCancel : idOK;
}

}  // namespace

int QtMessageBoxBackend::Show(const MessageRecord& box) {
    if (QCoreApplication::instance() == nullptr) {
        return idOK;
    }
    int answer = idOK;
    CallOnWindowThread([&answer, &box] { answer = ShowOnWindowThread(box); });
    return answer;
}

}  // namespace vcl
