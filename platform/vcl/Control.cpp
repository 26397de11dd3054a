/*
 * Gives each control a Qt widget that it owns, and keeps the library's view of the control: its
 * parent, visibility, font, colour, alignment and cursor. A TWinControl keeps two lists of the
 * controls placed in it. `controls_` drives realignment and scaling, and `tabList_` sets the tab
 * order. Resizing or scaling a container realigns its children against its client area. Tab order
 * is rebuilt across the whole window, starting from the topmost container. A control notices when
 * Qt deletes its widget first, so it never deletes that widget a second time.
 */
#include "platform/vcl/Control.h"

#include <QMouseEvent>
#include <QPalette>
#include <QWidget>
#include <algorithm>

#include "platform/vcl/QtSupport.h"

namespace vcl {
namespace {

// Only crHourGlass has its own shape; every other cursor shows the arrow (SetCursor handles
// crDefault by unsetting).
Qt::CursorShape CursorShape(TCursor cursor) {
    switch (cursor) {
        case crHourGlass:
            return Qt::WaitCursor;
        default:
            return Qt::ArrowCursor;
    }
}

}  // namespace

TControl::TControl(TComponent* owner, QWidget* widget) : TComponent(owner), widget_(widget) {
    // When Qt deletes the widget, for example together with its parent widget, widget_ becomes
    // null so the destructor does not delete it again.
    QObject::connect(widget_, &QObject::destroyed, [this] { widget_ = nullptr; });
    // An owner that is a container also becomes the parent.
    if (auto* container = dynamic_cast<TWinControl*>(owner)) {
        SetParent(container);
    }
}

TControl::~TControl() {
    // Owned controls go first, while the widgets they live in still exist.
    DestroyComponents();
    // Leaves the parent's lists so they hold no pointer to this control.
    if (parent_ != nullptr) {
        parent_->Remove(this);
    }
    if (widget_ != nullptr) {
        QWidget* widget = widget_;
        // Disconnected before the delete so the lambda cannot run on a control that is being
        // destroyed.
        QObject::disconnect(widget, &QObject::destroyed, nullptr, nullptr);
        widget_ = nullptr;
        delete widget;
    }
}

void TControl::SetParent(TWinControl* parent) {
    if (parent == parent_) {
        return;
    }
    if (parent_ != nullptr) {
        parent_->Remove(this);
    }
    parent_ = parent;
    widget_->setParent(parent != nullptr ? parent->Widget() : nullptr);
    if (parent_ != nullptr) {
        parent_->Insert(this);
    }
    // A widget that changes its parent is hidden by Qt; keep the control's own setting
    // (a control without a parent is never shown as a window of its own).
    widget_->setVisible(visible_ && parent_ != nullptr);
    FontApplied();
    // Alignment depends on the new parent's client area, so it is applied again.
    ApplyAlignment();
}

// Right and Bottom lie just past the widget: a 30×40 widget at (10, 20) gives {10, 20, 40, 60}.
TRect TControl::Bounds() const {
    const QRect geometry = widget_->geometry();
    return TRect{geometry.x(), geometry.y(), geometry.x() + geometry.width(),
                 geometry.y() + geometry.height()};
}

void TControl::SetBounds(int left, int top, int width, int height) {
    // Negative sizes become zero.
    widget_->setGeometry(left, top, std::max(width, 0), std::max(height, 0));
    ApplyAlignment();
}

void TControl::ScaleBy(int multiplier, int divisor) {
    // The font first: a label that sizes itself to its text then measures once more.
    if (font_.HasHeight()) {
        font_.SetHeight(MulDiv(font_.Height(), multiplier, divisor));
    }
    // The edges are scaled, not the width and height, so two controls that share an edge still
    // share it afterwards: {10, 20, 30, 40} scaled by 3/2 becomes {15, 30, 45, 60}.
    const TRect old = Bounds();
    const int left = MulDiv(old.Left, multiplier, divisor);
    const int top = MulDiv(old.Top, multiplier, divisor);
    SetBounds(left, top, MulDiv(old.Right, multiplier, divisor) - left,
              MulDiv(old.Bottom, multiplier, divisor) - top);
}

void TControl::SetLeft(int left) {
    SetBounds(left, Top(), Width(), Height());
}
void TControl::SetTop(int top) {
    SetBounds(Left(), top, Width(), Height());
}
void TControl::SetWidth(int width) {
    SetBounds(Left(), Top(), width, Height());
}
void TControl::SetHeight(int height) {
    SetBounds(Left(), Top(), Width(), height);
}

// visible_ is remembered so that SetParent can restore this setting after Qt hides a re-parented
// widget.
void TControl::SetVisible(bool visible) {
    visible_ = visible;
    widget_->setVisible(visible);
}

void TControl::SetEnabled(bool enabled) {
    enabled_ = enabled;
    widget_->setEnabled(enabled);
}

void TControl::SetHint(const std::string& hint) {
    hint_ = hint;
    widget_->setToolTip(qt::ToQ(hint));
}

TColor TControl::Color() const {
    // A control whose colour was never set reports DefaultColor().
    return color_.value_or(DefaultColor());
}

void TControl::SetColor(TColor color) {
    color_ = color;
    ApplyPalette();
}

void TControl::FontChanged() {
    widget_->setFont(qt::OwnAttributes(font_));
    ApplyPalette();
    FontApplied();
}

void TControl::ApplyPalette() {
    // The palette is rebuilt from nothing each time, so a role that is not set here takes the
    // default palette's colour.
    QPalette palette;
    if (font_.HasColor()) {
        const QColor text = qt::ToQColor(font_.Color());
        // The disabled group keeps the desktop's grey, as disabled controls draw their
        // text greyed whatever their font colour.
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
            for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
                palette.setColor(group, role, text);
            }
        }
    }
    if (color_) {
        const QColor background = qt::ToQColor(*color_);
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            // backgroundRoles_ selects which roles take the background colour: Window, Base or
            // both.
            if ((backgroundRoles_ & kBackgroundWindow) != 0) {
                palette.setColor(group, QPalette::Window, background);
            }
            if ((backgroundRoles_ & kBackgroundBase) != 0) {
                palette.setColor(group, QPalette::Base, background);
            }
        }
        // Child widgets must fill their background to show the Window colour; top-level windows
        // are left as they are.
        if (!widget_->isWindow()) {
            widget_->setAutoFillBackground(true);
        }
    }
    widget_->setPalette(palette);
}

int TControl::TabOrder() const {
    if (parent_ == nullptr) {
        return -1;
    }
    const auto& list = parent_->tabList_;
    const auto found = std::find(list.begin(), list.end(), this);
    // The position in the parent's tab list, or -1 when the control has no parent or is not in
    // that list.
    return found == list.end() ? -1 : static_cast<int>(found - list.begin());
}

void TControl::SetTabOrder(int order) {
    if (parent_ == nullptr) {
        return;
    }
    auto& list = parent_->tabList_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // The clamp applies after the control is removed: with three other controls, order 10 puts it
    // last (index 3) and a negative order puts it first.
    const auto index = std::clamp(order, 0, static_cast<int>(list.size()));
    list.insert(list.begin() + index, this);
    parent_->RebuildTabChain();
}

void TControl::SetAlign(TAlign align) {
    align_ = align;
    ApplyAlignment();
}

void TControl::ApplyAlignment() {
    if (align_ == alNone || parent_ == nullptr) {
        return;
    }
    // Each aligned control is placed against the whole client area, not against the space left by
    // its siblings.
    const TRect area = parent_->ClientRect();
    const QRect current = widget_->geometry();
    QRect placed;
    switch (align_) {
        case alTop:
            placed = QRect(area.Left, area.Top, area.Width(), current.height());
            break;
        case alBottom:
            placed =
                QRect(area.Left, area.Bottom - current.height(), area.Width(), current.height());
            break;
        case alLeft:
            placed = QRect(area.Left, area.Top, current.width(), area.Height());
            break;
        case alRight:
            placed = QRect(area.Right - current.width(), area.Top, current.width(), area.Height());
            break;
        default:
            // alClient, and any other alignment not handled above, fills the whole client area.
            placed = QRect(area.Left, area.Top, area.Width(), area.Height());
            break;
    }
    widget_->setGeometry(placed);
}

void TControl::SetCursor(TCursor cursor) {
    cursor_ = cursor;
    if (cursor == crDefault) {
        widget_->unsetCursor();
    } else {
        widget_->setCursor(CursorShape(cursor));
    }
}

void TControl::Repaint() {
    widget_->repaint();
}

void TControl::Invalidate() {
    widget_->update();
}

void TControl::Click() {
    if (OnClick) {
        OnClick(this);
    }
}

void TControl::RaiseClick() {
    qt::RunGuarded([this] { Click(); });
}

void TControl::RaiseDblClick() {
    if (OnDblClick) {
        qt::RunGuarded([this] { OnDblClick(this); });
    }
}

void TControl::ForwardMouseClicks(QWidget* widget) {
    QWidget* watched = widget != nullptr ? widget : widget_;
    // The hook returns false, so the widget still gets each event. A click counts only when the
    // left button is released inside the watched widget, so dragging out of the widget before
    // release gives no click.
    new qt::EventHook(watched, [this, watched](QEvent* event) {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton &&
                watched->rect().contains(mouse->position().toPoint())) {
                RaiseClick();
            }
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            RaiseDblClick();
        }
        return false;
    });
}

TWinControl::TWinControl(TComponent* owner, QWidget* widget) : TControl(owner, widget) {}

TWinControl::~TWinControl() {
    // Owned children are destroyed first and remove themselves through Remove, so only controls
    // owned elsewhere are left in controls_.
    DestroyComponents();
    // Controls owned elsewhere but placed here lose their parent with it.
    for (TControl* control : controls_) {
        control->parent_ = nullptr;
    }
}

TRect TWinControl::ClientRect() const {
    // In the container's own coordinates, so the client area always starts at (0, 0).
    return TRect{0, 0, Width(), Height()};
}

void TWinControl::Realign() {
    for (TControl* control : controls_) {
        control->ApplyAlignment();
    }
}

void TWinControl::SetBounds(int left, int top, int width, int height) {
    TControl::SetBounds(left, top, width, height);
    // Resizing a container moves its aligned children to fit.
    Realign();
}

void TWinControl::ScaleBy(int multiplier, int divisor) {
    TControl::ScaleBy(multiplier, divisor);
    ScaleControls(multiplier, divisor);
}

void TWinControl::ScaleControls(int multiplier, int divisor) {
    for (TControl* control : controls_) {
        control->ScaleBy(multiplier, divisor);
    }
    // Children are scaled first, then aligned ones snap to the scaled client area.
    Realign();
}

void TWinControl::Insert(TControl* control) {
    controls_.push_back(control);
    // Both lists append, so insertion order is the tab order until SetTabOrder changes it.
    tabList_.push_back(control);
    // Labels, images and empty panels leave the chain as it is: walking the whole window
    // for each of them made building a window quadratic in its controls.
    if (InTabChain(control)) {
        RebuildTabChain();
    }
}

void TWinControl::Remove(TControl* control) {
    controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
    // The tab chain is not rebuilt here; Qt's chain keeps the remaining widgets in their order.
    tabList_.erase(std::remove(tabList_.begin(), tabList_.end(), control), tabList_.end());
}

void TWinControl::RebuildTabChain() {
    // Starts from the topmost container so the chain runs through the whole window; with fewer
    // than two focusable widgets nothing is linked.
    const TWinControl* top = this;
    while (top->Parent() != nullptr) {
        top = top->Parent();
    }
    std::vector<QWidget*> chain;
    top->CollectTabChain(chain);
    for (size_t i = 1; i < chain.size(); ++i) {
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    }
}

// A control counts when Tab can focus its own widget or when it is a container holding at least
// one such widget.
bool TWinControl::InTabChain(const TControl* control) {
    const QWidget* widget = control->Widget();
    if (widget != nullptr && (widget->focusPolicy() & Qt::TabFocus) != 0) {
        return true;
    }
    std::vector<QWidget*> inside;
    if (const auto* container = dynamic_cast<const TWinControl*>(control)) {
        container->CollectTabChain(inside);
    }
    return !inside.empty();
}

// Depth first: a container's own widget comes before the widgets inside it, and siblings follow
// their tab list order.
void TWinControl::CollectTabChain(std::vector<QWidget*>& chain) const {
    for (const TControl* control : tabList_) {
        QWidget* widget = control->Widget();
        if (widget != nullptr && (widget->focusPolicy() & Qt::TabFocus) != 0) {
            chain.push_back(widget);
        }
        if (const auto* container = dynamic_cast<const TWinControl*>(control)) {
            container->CollectTabChain(chain);
        }
    }
}

}  // namespace vcl
