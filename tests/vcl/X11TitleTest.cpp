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

namespace vcl {
namespace {

std::optional<std::string> FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return std::nullopt;
}

// An Xvfb of this test program's own, on the first free display number.
class XServer {
  public:
    bool Start(const std::string& program) {
        int ready[2];
        if (::pipe(ready) != 0) {
            return false;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            const std::string fd = std::to_string(ready[1]);
            ::execl(program.c_str(), program.c_str(), "-displayfd", fd.c_str(), "-nolisten", "tcp",
                    "-screen", "0", "1024x768x24", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        // Xvfb writes the display number once it accepts clients.
        pollfd wait{ready[0], POLLIN, 0};
        char number[16] = {};
        const bool answered =
            ::poll(&wait, 1, 60000) == 1 && ::read(ready[0], number, sizeof(number) - 1) > 0;
        ::close(ready[0]);
        if (pid_ <= 0 || !answered) {
            return false;
        }
        display_ = ":" + std::to_string(std::atoi(number));
        // The number is only good if this server is still the one serving it.
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(std::atoi(number));
        ::usleep(100000);
        return ::waitpid(pid_, nullptr, WNOHANG) == 0 && ::access(socket.c_str(), F_OK) == 0;
    }

    ~XServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    const std::string& Display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

class X11Environment final : public ::testing::Environment {
  public:
    void SetUp() override {
        const std::optional<std::string> xvfb = FindProgram("Xvfb");
        xprop_ = FindProgram("xprop");
        if (!xvfb || !xprop_) {
            return;
        }
        // Two servers starting at once (tests run side by side) can both aim at the same
        // display number, and the loser ends at once: try again with a fresh one.
        for (int attempt = 0; attempt < 5 && !server_; ++attempt) {
            server_ = std::make_unique<XServer>();
            if (!server_->Start(*xvfb)) {
                server_.reset();
            }
        }
        if (!server_) {
            serverFailed_ = true;
            return;
        }
        ::setenv("DISPLAY", server_->Display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        application_ = std::make_unique<TApplication>(argc_, argv_);
        // As the programs do: the title is the application's, not part of each caption.
        Application->SetTitle("Projector Ostrel");
    }
    void TearDown() override {
        application_.reset();
        server_.reset();
    }

    static bool Ready() { return application_ != nullptr; }
    static bool ServerFailed() { return serverFailed_; }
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
    const size_t close = output.rfind('"');
    return open != std::string::npos && close > open ? output.substr(open + 1, close - open - 1)
                                                     : std::string();
}

void ExpectServerTitle(const QWidget* window, const std::string& title) {
    EXPECT_EQ(ServerProperty(window, "_NET_WM_NAME"), title);
    EXPECT_EQ(ServerProperty(window, "WM_NAME"), title);
}

class X11Titles : public ::testing::Test {
  protected:
    void SetUp() override {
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
        QObject::connect(&reader, &QTimer::timeout, [&] {
            if (QWidget* box = QApplication::activeModalWidget()) {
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
