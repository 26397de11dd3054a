// Window and box titles as the X server holds them: what a window manager, a task bar
// and a screen reader show. Runs its own Xvfb; skipped where Xvfb or xprop is missing.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "platform/vcl/Vcl.h"
#include "tests/vcl/XServer.h"

namespace vcl {
namespace {

// Global gtest environment that starts one Xvfb for the whole test program and creates the
// application on it. When Xvfb or xprop is missing, application_ stays null and the tests skip.
// When Xvfb is found but will not start, serverFailed_ is set so the tests fail instead.
class X11Environment final : public ::testing::Environment {
  public:
    void SetUp() override {
        const std::optional<std::string> xvfb = FindProgram("Xvfb");
        xprop_ = FindProgram("xprop");
        if (!xvfb || !xprop_) {
            return;
        }
        server_ = StartXServer(*xvfb);
        if (!server_) {
            serverFailed_ = true;
            return;
        }
        ::setenv("DISPLAY", server_->Display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        // DISPLAY and QT_QPA_PLATFORM are set just above, before this line, so the application
        // made here finds this server and the xcb platform.
        application_ = std::make_unique<TApplication>(argc_, argv_);
        // As the programs do: the title is the application's, not part of each caption.
        Application->SetTitle("Projector Ostrel");
    }
    // The application goes before the server, so it never outlives the display it is connected to;
    // the XServer destructor then ends Xvfb.
    void TearDown() override {
        application_.reset();
        server_.reset();
    }

    static bool Ready() { return application_ != nullptr; }
    static bool ServerFailed() { return serverFailed_; }
    // Dereferences xprop_, which holds a value only after SetUp found xprop; tests reach this only
    // after the fixture's Ready() check.
    static const std::string& Xprop() { return *xprop_; }

  private:
    int argc_ = 1;
    char name_[16] = "vcl_x11_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<XServer> server_;
    static inline std::optional<std::string> xprop_;
    static inline bool serverFailed_ = false;
    static inline std::unique_ptr<TApplication> application_;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new X11Environment);

// The value of a text property of a window as the X server has it ("" when unset).
std::string ServerProperty(const QWidget* window, const char* property) {
    // Stderr is discarded, so an unknown window or property yields output without quotes and thus
    // "".
    const std::string command = X11Environment::Xprop() + " -id " +
                                std::to_string(window->winId()) + " " + property + " 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string output;
    char chunk[256];
    while (pipe && std::fgets(chunk, sizeof(chunk), pipe.get()) != nullptr) {
        output += chunk;
    }
    // NAME(TYPE) = "value"
    const size_t open = output.find('"');
    // The last quote rather than the next one keeps quotes inside the value. For
    // `WM_NAME(UTF8_STRING) = "Flash is busy!"` the result is Flash is busy!; with no quote, or
    // only one, the result is "".
    const size_t close = output.rfind('"');
    return open != std::string::npos && close > open ? output.substr(open + 1, close - open - 1)
                                                     : std::string();
}

// Both the EWMH UTF-8 name and the older WM_NAME must match, since different readers of titles use
// one or the other.
void ExpectServerTitle(const QWidget* window, const std::string& title) {
    EXPECT_EQ(ServerProperty(window, "_NET_WM_NAME"), title);
    EXPECT_EQ(ServerProperty(window, "WM_NAME"), title);
}

class X11Titles : public ::testing::Test {
  protected:
    void SetUp() override {
        // Checked before the skip so that a failed Xvfb fails the test instead of passing silently
        // as a skip.
        ASSERT_FALSE(X11Environment::ServerFailed()) << "Xvfb did not start";
        if (!X11Environment::Ready()) {
            GTEST_SKIP() << "needs Xvfb and xprop";
        }
    }
};

TEST_F(X11Titles, WindowTitleIsTheCaptionAlone) {
    const std::string caption = "Projector Ostrel     Release: 5.2  Revision: 1.24H3 ";
    TForm form(nullptr);
    form.SetCaption(caption);
    form.SetClientSize(514, 364);
    form.Show();
    PumpEvents(200);
    // The exact caption is expected, trailing space included, with nothing of the application
    // title set in SetUp added to it.
    ExpectServerTitle(form.Widget(), caption);

    const std::string changed = "Projector Ostrel  Driver Test   Release: 5.2  Revision: 1.24H2 ";
    form.SetCaption(changed);
    PumpEvents(200);
    ExpectServerTitle(form.Widget(), changed);
}

TEST_F(X11Titles, BoxTitleIsItsOwnCaption) {
    for (const BoxKind kind : {BoxKind::Plain, BoxKind::Application}) {
        SCOPED_TRACE(kind == BoxKind::Plain ? "plain" : "application");
        std::string netName;
        std::string name;
        QTimer reader;
        // The timer fires inside the message box's modal loop; closing the box ends that loop, so
        // the MessageBox call below returns.
        QObject::connect(&reader, &QTimer::timeout, [&] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                // Stopped first so the box is read and closed only once.
                reader.stop();
                netName = ServerProperty(box, "_NET_WM_NAME");
                name = ServerProperty(box, "WM_NAME");
                box->close();
            }
        });
        reader.start(100);
        if (kind == BoxKind::Plain) {
            MessageBox("Please wait till flash job finished.", "Flash is busy!");
        } else {
            Application->MessageBox("Please wait till flash job finished.", "Flash is busy!");
        }
        EXPECT_EQ(netName, "Flash is busy!");
        EXPECT_EQ(name, "Flash is busy!");
    }
}

}  // namespace
}  // namespace vcl
