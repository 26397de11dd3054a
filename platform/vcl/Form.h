#pragma once
// TForm: a top-level window with a caption, a client area of a given size, a border
// style and border icons, and the events of its life: OnCreate (once, after the
// constructor has built the controls: see TApplication::CreateForm), OnShow, OnHide,
// OnClose. Forms start hidden; the application shows its main form when it runs.
#include <functional>
#include <optional>
#include <utility>

#include "platform/vcl/Control.h"

class QEventLoop;

namespace vcl {

class TForm : public TWinControl {
  public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    // Scales the form from the density it was laid out at to the screen's (see
    // PixelsPerInch), then runs OnCreate. TApplication::CreateForm calls it once the
    // constructor has built the form; a form made with `new` elsewhere calls it itself.
    void AfterConstruction();

    // The pixels per inch the form's sizes, places and font heights are given at
    // (96 unless the form says otherwise).
    int PixelsPerInch() const { return pixelsPerInch_; }
    void SetPixelsPerInch(int pixelsPerInch) { pixelsPerInch_ = pixelsPerInch; }
    // Scales the client size, the font height and every control; the window keeps its place.
    void ScaleBy(int multiplier, int divisor) override;

    int ClientWidth() const;
    int ClientHeight() const;
    void SetClientWidth(int width) { SetClientSize(width, ClientHeight()); }
    void SetClientHeight(int height) { SetClientSize(ClientWidth(), height); }
    void SetClientSize(int width, int height);
    TRect ClientRect() const override;

    // Left, Top, Width and Height of a form are those of the whole window, frame
    // included, in screen coordinates.
    TRect Bounds() const override;
    void SetBounds(int left, int top, int width, int height) override;

    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle style);
    TBorderIcons BorderIcons() const { return borderIcons_; }
    void SetBorderIcons(TBorderIcons icons);
    TPosition Position() const { return position_; }
    void SetPosition(TPosition position) { position_ = position; }

    void SetVisible(bool visible) override;
    // Closes the form: asks OnCloseQuery, then runs OnClose and hides it. Closing the
    // main form ends the application's message loop; closing a modal form ends its modal
    // display. Every way of closing comes here, the window system's close request too.
    void Close();
    // Shows the form modally and returns its modal result once a button with a modal
    // result, SetModalResult or closing ended the display.
    TModalResult ShowModal();
    TModalResult ModalResult() const { return modalResult_; }
    void SetModalResult(TModalResult result);
    bool Modal() const { return modalLoop_ != nullptr; }

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TNotifyEvent OnClose;
    // Asked first by Close; clearing `canClose` keeps the form open.
    std::function<void(TObject* sender, bool& canClose)> OnCloseQuery;

  protected:
    std::string GetText() const override;
    void SetTextValue(const std::string& text) override;

  private:
    void ApplyWindowFlags();
    void ApplySizeConstraint();
    void CentreOnScreen();
    void MoveFrameTo(int left, int top);
    // Whether (left, top) centres a window of width x height on the screen.
    static bool CentresOnScreen(int left, int top, int width, int height);
    // The frame's width and height beyond the client area, as the window system tells it.
    std::pair<int, int> FrameExtra() const;
    // Some window systems (X11 with a window manager) tell the frame only once the window
    // is on screen. After the first show, watches for it for a while; when it differs from
    // the frame the form was placed with and the form was centred, centres it again.
    void WatchFirstFrame();

    TBorderStyle borderStyle_ = bsSizeable;
    TBorderIcons borderIcons_{biSystemMenu, biMinimize, biMaximize};
    TPosition position_ = poDesigned;
    int pixelsPerInch_ = 96;
    TModalResult modalResult_ = mrNone;
    QEventLoop* modalLoop_ = nullptr;
    bool closing_ = false;
    bool shown_ = false;                          // shown at least once
    bool placedCentred_ = false;                  // last placed in the screen's centre
    std::pair<int, int> placedFrameExtra_{0, 0};  // the frame assumed when last placed
    // The window flags last asked for (Qt keeps them with hints of its own added).
    std::optional<int> appliedFlags_;
};

}  // namespace vcl
