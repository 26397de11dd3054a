// A window centred before it is first shown, under a window manager that tells the frame
// only once the window is on screen: it ends up centred frame included, as the X server
// and the window manager have it. Runs its own Xvfb and window manager; skipped where
// Xvfb, the window manager, xmessage, xprop or xwininfo is missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QFontMetrics>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

#include "platform/vcl/Vcl.h"
#include "tests/vcl/XServer.h"

namespace vcl {
namespace {

std::string Output(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen((command + " 2>/dev/null").c_str(), "r"),
                                               ::pclose);
    std::string output;
    char chunk[256];
    while (pipe && std::fgets(chunk, sizeof(chunk), pipe.get()) != nullptr) {
        output += chunk;
    }
    return output;
}

class FrameEnvironment final : public ::testing::Environment {
  public:
    void SetUp() override {
        const auto xvfb = FindProgram("Xvfb");
        const auto manager = FindProgram("openbox");
        const auto xmessage = FindProgram("xmessage");
        if (!xvfb || !manager || !xmessage || !FindProgram("xprop") || !FindProgram("xwininfo")) {
            return;
        }
        server_ = StartXServer(*xvfb);
        if (!server_) {
            failed_ = "Xvfb did not start";
            return;
        }
        ::setenv("DISPLAY", server_->Display().c_str(), 1);
        manager_ = Start(*manager);
        // The window manager is ready once it names itself on the root window. One that
        // ended at its start (a busy machine's server once turned it away) is started again.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Output("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") ==
               std::string::npos) {
            if (std::chrono::steady_clock::now() > end) {
                failed_ = "the window manager did not start";
                return;
            }
            if (::waitpid(manager_, nullptr, WNOHANG) == manager_) {
                manager_ = Start(*manager);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Naming itself comes early in the window manager's start, and a window mapped
        // before its start ends may be passed over for good (seen on a busy machine). It is
        // ready once it has framed a first window.
        if (!FramesAWindow(*xmessage)) {
            failed_ = "the window manager framed no window within a minute";
            return;
        }
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        application_ = std::make_unique<TApplication>(argc_, argv_);
    }
    void TearDown() override {
        application_.reset();
        if (manager_ > 0) {
            ::kill(manager_, SIGTERM);
            ::waitpid(manager_, nullptr, 0);
        }
        server_.reset();
    }

    static bool Ready() { return application_ != nullptr; }

    // Starts `program` with `arguments`; it ends with the test program.
    static pid_t Start(const std::string& program, std::vector<const char*> arguments = {}) {
        arguments.insert(arguments.begin(), program.c_str());
        arguments.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::execv(program.c_str(), const_cast<char* const*>(arguments.data()));
            ::_exit(127);
        }
        return pid;
    }

    // Maps a window of another program (the test's own windows must be the first this
    // program shows, as a form of the program is) until the window manager frames it.
    static bool FramesAWindow(const std::string& xmessage) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            const pid_t probe =
                Start(xmessage, {"-name", "ostrel-wm-probe", "-title", "ostrel-wm-probe", "probe"});
            bool framed = false;
            // Passed over for 2 s: a window mapped anew is asked for anew.
            const auto retry = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (!framed && std::chrono::steady_clock::now() < retry) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                framed = Output("xprop -name ostrel-wm-probe _NET_FRAME_EXTENTS").find(" = ") !=
                         std::string::npos;
            }
            ::kill(probe, SIGTERM);
            ::waitpid(probe, nullptr, 0);
            if (framed) {
                return true;
            }
        }
        return false;
    }
    static const std::string& Failed() { return failed_; }

  private:
    int argc_ = 1;
    char name_[20] = "vcl_x11_frame_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<XServer> server_;
    pid_t manager_ = -1;
    static inline std::string failed_;
    static inline std::unique_ptr<TApplication> application_;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new FrameEnvironment);

struct Frame {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// The window's frame as the X server and the window manager have it: the client's place
// and size from xwininfo, widened by the frame extents the window manager set (none yet:
// no frame).
std::optional<Frame> FrameOf(const QWidget* window) {
    const std::string id = std::to_string(window->winId());
    const std::string info = Output("xwininfo -id " + id);
    const std::string extents = Output("xprop -id " + id + " _NET_FRAME_EXTENTS");
    std::smatch x, y, w, h, e;
    if (!std::regex_search(info, x, std::regex(R"(Absolute upper-left X:\s+(-?\d+))")) ||
        !std::regex_search(info, y, std::regex(R"(Absolute upper-left Y:\s+(-?\d+))")) ||
        !std::regex_search(info, w, std::regex(R"(Width:\s+(\d+))")) ||
        !std::regex_search(info, h, std::regex(R"(Height:\s+(\d+))")) ||
        !std::regex_search(extents, e, std::regex(R"(= (\d+), (\d+), (\d+), (\d+))"))) {
        return std::nullopt;
    }
    const int left = std::stoi(e[1]), right = std::stoi(e[2]);
    const int top = std::stoi(e[3]), bottom = std::stoi(e[4]);
    return Frame{std::stoi(x[1]) - left, std::stoi(y[1]) - top, std::stoi(w[1]) + left + right,
                 std::stoi(h[1]) + top + bottom};
}

// What the X server and the window manager say of `window`, for a failure's message.
std::string Diagnosis(const QWidget* window) {
    const std::string id = std::to_string(window->winId());
    return "xwininfo: " + Output("xwininfo -id " + id) +
           "\nxprop: " + Output("xprop -id " + id + " _NET_FRAME_EXTENTS WM_STATE");
}

std::optional<Frame> FrameOf(const TForm& form) {
    return FrameOf(form.Widget());
}

bool Centred(const Frame& frame) {
    return frame.left == Screen->Width() / 2 - frame.width / 2 &&
           frame.top == Screen->Height() / 2 - frame.height / 2;
}

class X11Frame : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(FrameEnvironment::Failed().empty()) << FrameEnvironment::Failed();
        if (!FrameEnvironment::Ready()) {
            GTEST_SKIP() << "needs Xvfb, openbox, xmessage, xprop and xwininfo";
        }
    }

    // Waits (bounded, generously) until the window manager has framed `form`.
    static bool WaitForFrame(TForm& form) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            PumpEvents(50);
            const std::optional<Frame> frame = FrameOf(form);
            if (frame && frame->height > form.ClientHeight()) {
                return true;
            }
        }
        return false;
    }

    // Shows `form` and waits (bounded, generously: the machine may be busy) until the
    // window manager has framed it and `settled` holds for the frame.
    static std::optional<Frame> ShowAndWait(TForm& form, bool (*settled)(const Frame&)) {
        form.Show();
        std::optional<Frame> frame;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            PumpEvents(50);
            frame = FrameOf(form);
            if (frame && frame->height > form.ClientHeight() && settled(*frame)) {
                break;
            }
        }
        return frame;
    }
};

TEST_F(X11Frame, AWindowCentredBeforeItsFrameWasKnownIsCentredFrameIncluded) {
    TForm form(nullptr);
    form.SetCaption("Centred");
    form.SetClientSize(514, 364);
    form.SetBorderStyle(bsSingle);
    // As a form centres itself when it is created: with the size it knows by then.
    form.SetTop(Screen->Height() / 2 - form.Height() / 2);
    form.SetLeft(Screen->Width() / 2 - form.Width() / 2);
    const std::optional<Frame> frame = ShowAndWait(form, Centred);
    ASSERT_TRUE(frame) << Diagnosis(form.Widget());
    EXPECT_GT(frame->height, form.ClientHeight()) << "the window manager drew a title bar";
    EXPECT_TRUE(Centred(*frame)) << frame->left << "," << frame->top << " " << frame->width << "x"
                                 << frame->height;
}

TEST_F(X11Frame, AWindowPlacedElsewhereStaysWhereItWasPut) {
    TForm form(nullptr);
    form.SetCaption("Placed");
    form.SetClientSize(300, 200);
    form.SetBounds(100, 120, 300, 200);
    const std::optional<Frame> frame = ShowAndWait(form, [](const Frame&) { return true; });
    ASSERT_TRUE(frame);
    PumpEvents(500);  // room for a wrong re-centring to happen
    const std::optional<Frame> later = FrameOf(form);
    ASSERT_TRUE(later);
    EXPECT_FALSE(Centred(*later));
    EXPECT_EQ(later->left, frame->left);
    EXPECT_EQ(later->top, frame->top);
}

TEST_F(X11Frame, AWindowStaysWhereItIsWhenItsBorderIconsChange) {
    TForm form(nullptr);
    form.SetCaption("Still");
    form.SetClientSize(300, 200);
    form.SetBorderStyle(bsSingle);
    form.SetBorderIcons({biMinimize});
    form.SetBounds(100, 120, form.Width(), form.Height());
    const std::optional<Frame> first = ShowAndWait(form, [](const Frame&) { return true; });
    ASSERT_TRUE(first);
    // As a flash job does: the close box goes at its start and comes back when it
    // verifies, and once more (no change then) as it ends, before the window manager
    // had a moment to frame the window again. Twelve jobs.
    for (int job = 0; job < 12; ++job) {
        form.SetBorderIcons(form.BorderIcons() >> biSystemMenu);
        ASSERT_TRUE(WaitForFrame(form));
        form.SetBorderIcons(form.BorderIcons() << biSystemMenu);
        form.SetBorderIcons(form.BorderIcons() << biSystemMenu);
        ASSERT_TRUE(WaitForFrame(form));
    }
    const std::optional<Frame> last = FrameOf(form);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->left, first->left);
    EXPECT_EQ(last->top, first->top);
    EXPECT_EQ(form.Left(), first->left);
    EXPECT_EQ(form.Top(), first->top);
}

TEST_F(X11Frame, ABoxIsCentredOverItsWindowAndShowsItsWholeTitle) {
    TForm* form = nullptr;
    Application->CreateForm(form);  // the main form: boxes speak for it
    const std::unique_ptr<TForm> owned(form);
    form->SetCaption("Main");
    form->SetClientSize(514, 364);
    form->SetBorderStyle(bsSingle);
    // Off the screen's centre, with room for a box wider than the window on both sides.
    form->SetBounds(250, 100, form->Width(), form->Height());
    const std::optional<Frame> window = ShowAndWait(*form, [](const Frame&) { return true; });
    ASSERT_TRUE(window);
    const std::string title =
        "Warning again [sim-2 serial SIM-000002], a title longer than the text";
    QFont bold = QApplication::font();
    bold.setBold(true);
    const int titleWidth = QFontMetrics(bold).horizontalAdvance(QString::fromStdString(title));

    for (const BoxKind kind : {BoxKind::Plain, BoxKind::Application}) {
        SCOPED_TRACE(kind == BoxKind::Plain ? "plain" : "application");
        std::optional<Frame> box;
        int boxWidth = 0;
        QTimer reader;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        QObject::connect(&reader, &QTimer::timeout, [&] {
            QWidget* shown = QApplication::activeModalWidget();
            if (shown == nullptr) {
                return;
            }
            // Framed, and where it stays: two readings alike.
            const std::optional<Frame> before = box;
            box = FrameOf(shown);
            boxWidth = shown->width();
            const bool settled = box && before && box->height > shown->height() &&
                                 box->left == before->left && box->top == before->top &&
                                 box->width == before->width;
            if (settled || std::chrono::steady_clock::now() > end) {
                reader.stop();
                shown->close();
            }
        });
        reader.start(50);
        if (kind == BoxKind::Plain) {
            MessageBox("Flash job ended.", title);
        } else {
            Application->MessageBox("Flash job ended.", title);
        }
        ASSERT_TRUE(box);
        EXPECT_GT(boxWidth, 0);
        EXPECT_NEAR(box->left + box->width / 2, window->left + window->width / 2, 1);
        EXPECT_NEAR(box->top + box->height / 2, window->top + window->height / 2, 1);
        EXPECT_GE(boxWidth, titleWidth) << "the title bar cuts the title";
    }
}

}  // namespace
}  // namespace vcl
