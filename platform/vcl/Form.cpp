#include "platform/vcl/Form.h"

#include <memory>

#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "platform/vcl/Application.h"
#include "platform/vcl/QtSupport.h"
#include "platform/vcl/Screen.h"

namespace vcl {
namespace {

// How often and how long a form looks for the frame the window system gives it after
// its first show; a window manager frames a window well within that, even when busy.
constexpr int kFrameWatchIntervalMs = 20;
constexpr int kFrameWatchTicks = 500;  // 10 s

// The window of a form: routes the window manager's close request and the Enter key
// (default button) to the form.
class FormWidget final : public QWidget {
  public:
    explicit FormWidget(TForm* form) : form_(form) {}

  protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        qt::RunGuarded([this] { form_->Close(); });
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            for (QPushButton* button : findChildren<QPushButton*>()) {
                if (button->isDefault() && button->isEnabled() && button->isVisible()) {
                    button->click();
                    return;
                }
            }
        }
        QWidget::keyPressEvent(event);
    }

  private:
    TForm* form_;
};

}  // namespace

TForm::TForm(TComponent* owner) : TWinControl(owner, new FormWidget(this)) {
    TControl::SetVisible(false);
    Font()->SetName("MS Sans Serif");
    Font()->SetHeight(-11);
    ApplyWindowFlags();
}

TForm::~TForm() {
    if (Application != nullptr) {
        Application->FormDestroyed(this);
    }
    if (modalLoop_ != nullptr) {
        modalLoop_->exit(mrCancel);
    }
    DestroyComponents();
}

void TForm::AfterConstruction() {
    const int screenPixelsPerInch = Screen->PixelsPerInch();
    if (screenPixelsPerInch != pixelsPerInch_) {
        ScaleBy(screenPixelsPerInch, pixelsPerInch_);
        pixelsPerInch_ = screenPixelsPerInch;
    }
    if (OnCreate) {
        qt::RunGuarded([this] { OnCreate(this); });
    }
}

int TForm::ClientWidth() const {
    return Widget()->width();
}
int TForm::ClientHeight() const {
    return Widget()->height();
}

void TForm::SetClientSize(int width, int height) {
    Widget()->setMinimumSize(0, 0);
    Widget()->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    Widget()->resize(width, height);
    ApplySizeConstraint();
    Realign();
}

void TForm::ScaleBy(int multiplier, int divisor) {
    if (Font()->HasHeight()) {
        Font()->SetHeight(MulDiv(Font()->Height(), multiplier, divisor));
    }
    SetClientSize(MulDiv(ClientWidth(), multiplier, divisor),
                  MulDiv(ClientHeight(), multiplier, divisor));
    ScaleControls(multiplier, divisor);
}

TRect TForm::ClientRect() const {
    return TRect{0, 0, ClientWidth(), ClientHeight()};
}

TRect TForm::Bounds() const {
    // The window system tells the frame once the window exists; made now, a form that
    // was never shown already knows its outer size (FormCreate centres with it).
    // Where the frame is known only once the window is on screen (X11 before the window
    // manager has framed it), this is the client size until then.
    Widget()->winId();
    const QRect frame = Widget()->frameGeometry();
    return TRect{frame.x(), frame.y(), frame.x() + frame.width(), frame.y() + frame.height()};
}

void TForm::SetBounds(int left, int top, int width, int height) {
    const auto [frameWidth, frameHeight] = FrameExtra();
    Widget()->move(left, top);
    SetClientSize(width - frameWidth, height - frameHeight);
    placedCentred_ = CentresOnScreen(left, top, width, height);
    placedFrameExtra_ = {frameWidth, frameHeight};
}

std::pair<int, int> TForm::FrameExtra() const {
    // The window asks the window system each time; the widget's own frame geometry is
    // refreshed only when the window moves, which framing alone need not do.
    if (const QWindow* window = Widget()->windowHandle()) {
        const QMargins margins = window->frameMargins();
        return {margins.left() + margins.right(), margins.top() + margins.bottom()};
    }
    const QRect frame = Widget()->frameGeometry();
    const QRect client = Widget()->geometry();
    return {frame.width() - client.width(), frame.height() - client.height()};
}

bool TForm::CentresOnScreen(int left, int top, int width, int height) {
    return left == Screen->Width() / 2 - width / 2 && top == Screen->Height() / 2 - height / 2;
}

void TForm::WatchFirstFrame() {
    auto* watch = new QTimer(Widget());
    auto ticks = std::make_shared<int>(0);
    QObject::connect(watch, &QTimer::timeout, watch, [this, watch, ticks] {
        const bool learnt = FrameExtra() != placedFrameExtra_;
        if (learnt && placedCentred_ && Visible()) {
            CentreOnScreen();
        }
        if (learnt || ++*ticks >= kFrameWatchTicks) {
            watch->stop();
            watch->deleteLater();
        }
    });
    watch->start(kFrameWatchIntervalMs);
}

void TForm::SetBorderStyle(TBorderStyle style) {
    borderStyle_ = style;
    ApplyWindowFlags();
}

void TForm::SetBorderIcons(TBorderIcons icons) {
    borderIcons_ = icons;
    ApplyWindowFlags();
}

void TForm::ApplyWindowFlags() {
    Qt::WindowFlags flags = Qt::Window;
    if (borderStyle_ == bsNone) {
        flags |= Qt::FramelessWindowHint;
    } else {
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        const bool dialog = borderStyle_ == bsDialog || borderStyle_ == bsToolWindow ||
                            borderStyle_ == bsSizeToolWin;
        const bool sizeable = borderStyle_ == bsSizeable || borderStyle_ == bsSizeToolWin;
        if (borderIcons_.Contains(biSystemMenu)) {
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        }
        if (!dialog && borderIcons_.Contains(biMinimize)) {
            flags |= Qt::WindowMinimizeButtonHint;
        }
        if (sizeable && borderIcons_.Contains(biMaximize)) {
            flags |= Qt::WindowMaximizeButtonHint;
        }
    }
    if (appliedFlags_ == flags.toInt()) {
        ApplySizeConstraint();
        return;  // nothing to tell the window system: the window is left alone
    }
    appliedFlags_ = flags.toInt();
    // Qt makes the window anew when its flags change and hides it; a visible form stays
    // visible where it was. Its place is kept as the client area's: the frame's place
    // needs the frame's size, which a window system may tell only once the new window is
    // framed (X11: after the window manager's reply), and a frame taken as none would move
    // the window by the title bar's height at each change.
    const bool shown = Widget()->isVisible();
    const bool created = Widget()->testAttribute(Qt::WA_WState_Created);
    const QRect client = Widget()->geometry();
    Widget()->setWindowFlags(flags);
    if (shown) {
        Widget()->setGeometry(client);
        Widget()->show();
    } else if (created) {
        Widget()->winId();  // a hidden form that had its window has one again
    }
    ApplySizeConstraint();
}

void TForm::ApplySizeConstraint() {
    const bool sizeable = borderStyle_ == bsSizeable || borderStyle_ == bsSizeToolWin;
    if (sizeable) {
        Widget()->setMinimumSize(0, 0);
        Widget()->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        Widget()->setFixedSize(Widget()->size());
    }
}

void TForm::CentreOnScreen() {
    const auto [frameWidth, frameHeight] = FrameExtra();
    const int left = Screen->Width() / 2 - (ClientWidth() + frameWidth) / 2;
    const int top = Screen->Height() / 2 - (ClientHeight() + frameHeight) / 2;
    MoveFrameTo(left, top);
    placedCentred_ = true;
    placedFrameExtra_ = {frameWidth, frameHeight};
}

void TForm::MoveFrameTo(int left, int top) {
    // QWidget::move places the frame by the frame size the widget last heard of, and a
    // window the window manager has just framed may not have told it yet (on a busy
    // machine the client then lands where the frame should be). A window on screen is
    // placed by its client area, from the frame the window system tells now.
    const QWindow* window = Widget()->windowHandle();
    if (window == nullptr || !Widget()->isVisible()) {
        Widget()->move(left, top);
        return;
    }
    const QMargins margins = window->frameMargins();
    Widget()->setGeometry(left + margins.left(), top + margins.top(), ClientWidth(),
                          ClientHeight());
}

void TForm::SetVisible(bool visible) {
    if (visible == Visible()) {
        return;
    }
    if (visible) {
        if (position_ == poScreenCenter) {
            CentreOnScreen();
        }
        if (OnShow) {
            qt::RunGuarded([this] { OnShow(this); });
        }
        TControl::SetVisible(true);
        Widget()->raise();
        Widget()->activateWindow();
        if (!shown_) {
            shown_ = true;
            WatchFirstFrame();
        }
    } else {
        TControl::SetVisible(false);
        if (OnHide) {
            qt::RunGuarded([this] { OnHide(this); });
        }
        if (modalLoop_ != nullptr) {
            if (modalResult_ == mrNone) {
                modalResult_ = mrCancel;
            }
            modalLoop_->exit(modalResult_);
        }
    }
}

void TForm::Close() {
    if (closing_) {
        return;
    }
    if (OnCloseQuery) {
        bool canClose = true;
        OnCloseQuery(this, canClose);
        if (!canClose) {
            return;
        }
    }
    closing_ = true;
    if (modalLoop_ != nullptr && modalResult_ == mrNone) {
        modalResult_ = mrCancel;
    }
    try {
        if (OnClose) {
            OnClose(this);
        }
    } catch (...) {
        closing_ = false;
        throw;
    }
    closing_ = false;
    Hide();
    if (Application != nullptr && Application->MainForm() == this) {
        Application->Terminate();
    }
}

TModalResult TForm::ShowModal() {
    modalResult_ = mrNone;
    Widget()->setWindowModality(Qt::ApplicationModal);
    Show();
    QEventLoop loop;
    modalLoop_ = &loop;
    if (modalResult_ == mrNone && Visible()) {
        loop.exec();
    }
    modalLoop_ = nullptr;
    Hide();
    Widget()->setWindowModality(Qt::NonModal);
    return modalResult_;
}

void TForm::SetModalResult(TModalResult result) {
    modalResult_ = result;
    if (result != mrNone && modalLoop_ != nullptr) {
        modalLoop_->exit(result);
    }
}

std::string TForm::GetText() const {
    return qt::FromQ(Widget()->windowTitle());
}

void TForm::SetTextValue(const std::string& text) {
    Widget()->setWindowTitle(qt::ToQ(text));
}

}  // namespace vcl
