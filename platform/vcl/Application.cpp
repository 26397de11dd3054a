/*
 * Wraps the Qt application object and connects the form library to it. The constructor creates the
 * toolkit and installs the process-wide hooks: window-thread calls, the message box backend, the
 * event pump and the screen depth source. It then publishes itself through the global
 * `Application`. The destructor first destroys its owned components while those hooks still work,
 * then removes the hooks in reverse order. Run shows the main form, enters Qt's event loop and
 * turns any escaping exception into a message box.
 */
#include "platform/vcl/Application.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include "platform/vcl/EventPump.h"
#include "platform/vcl/Exception.h"
#include "platform/vcl/QtMessageBox.h"
#include "platform/vcl/WindowThread.h"
#include "platform/vcl/core/ScreenDepth.h"

namespace vcl {

TApplication* Application = nullptr;

namespace {

// Falls back to 32 when there is no primary screen.
int QtScreenDepth() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->depth() : 32;
}

// Adds a full stop unless the message is empty or ends in a character ordered at or below '.', so
// "Failed" becomes "Failed." while "Stop!" stays as it is.
std::string ExceptionBoxText(std::string message) {
    if (!message.empty() && message.back() > '.') {
        message += '.';
    }
    return message;
}

}  // namespace

TApplication::TApplication(int& argc, char** argv)
    : TComponent(nullptr), toolkit_(std::make_unique<QApplication>(argc, argv)) {
    // The message loop ends when the main form closes, not when the last box does.
    QApplication::setQuitOnLastWindowClosed(false);
    StartWindowThreadCalls();
    boxes_ = std::make_unique<QtMessageBoxBackend>();
    // The backend in place before is kept so the destructor can put it back.
    previousBoxes_ = SetMessageBoxBackend(boxes_.get());
    SetEventPump(PumpQtEvents);
    SetScreenColorDepthSource(QtScreenDepth);
    Application = this;
}

TApplication::~TApplication() {
    DestroyComponents();
    SetScreenColorDepthSource(nullptr);
    SetEventPump(nullptr);
    SetMessageBoxBackend(previousBoxes_);
    StopWindowThreadCalls();
    Application = nullptr;
}

void TApplication::SetTitle(const std::string& title) {
    // Kept for the exception box only. Not the toolkit's display name: Qt appends that
    // to every window title on X11 and Wayland, and each window and box must carry
    // exactly its own caption.
    title_ = title;
}

// The first form adopted becomes the main form; later forms never replace it.
void TApplication::Adopt(TForm* form) {
    if (mainForm_ == nullptr) {
        mainForm_ = form;
    }
}

// Cleared so that Run never shows a form that has been destroyed.
void TApplication::FormDestroyed(const TForm* form) {
    if (mainForm_ == form) {
        mainForm_ = nullptr;
    }
}

void TApplication::Run() {
    try {
        if (mainForm_ != nullptr && showMainForm_) {
            mainForm_->Show();
        }
        // A Terminate called before Run keeps the event loop from starting at all.
        if (!terminated_) {
            QApplication::exec();
        }
    } catch (...) {
        // Exceptions from showing the form or from the event loop end up here; they are shown in a
        // box and Run then returns.
        HandleException(std::current_exception());
    }
}

void TApplication::Terminate() {
    terminated_ = true;
    QCoreApplication::quit();
}

void TApplication::ProcessMessages() {
    QCoreApplication::processEvents();
}

int TApplication::MessageBox(const std::string& text, const std::string& caption,
                             MsgButtons buttons) {
    return ApplicationMessageBox(text, caption, buttons);
}

void TApplication::HandleException(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& known) {
        ShowException(known);
    } catch (...) {
        // An exception that is not a std::exception gives an empty message, which ExceptionBoxText
        // leaves empty.
        ShowException(Exception(""));
    }
}

void TApplication::ShowException(const std::exception& error) {
    ApplicationMessageBox(ExceptionBoxText(error.what()), title_, mbOK);
}

}  // namespace vcl
