#pragma once
// An X server of a test program's own (Xvfb on the first free display number), and a
// look-up of the helper programs such tests use.
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace vcl {

inline std::optional<std::string> FindProgram(const std::string& name) {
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
            // Ends with the test program, also when a sanitizer or a crash ends it.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::close(ready[0]);
            const std::string fd = std::to_string(ready[1]);
            ::execl(program.c_str(), program.c_str(), "-displayfd", fd.c_str(), "-nolisten", "tcp",
                    "-screen", "0", "1024x768x24", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        // Xvfb writes the display number once it accepts clients, then a newline in a
        // write of its own: the pipe stays open until that has arrived, or the server
        // fails on a closed pipe and ends, leaving its number to the next server started.
        std::string number;
        while (number.find('\n') == std::string::npos) {
            pollfd wait{ready[0], POLLIN, 0};
            char chunk[16];
            if (::poll(&wait, 1, 60000) != 1) {
                break;
            }
            const ssize_t got = ::read(ready[0], chunk, sizeof(chunk));
            if (got <= 0) {
                break;
            }
            number.append(chunk, static_cast<size_t>(got));
        }
        const bool answered = number.find('\n') != std::string::npos;
        ::close(ready[0]);
        if (pid_ <= 0 || !answered) {
            return false;
        }
        display_ = ":" + std::to_string(std::atoi(number.c_str()));
        // The number is only good if this server is still the one serving it.
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(std::atoi(number.c_str()));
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

// Starts an Xvfb; null when none would start. Two servers starting at once (tests run
// side by side) can both aim at the same display number, and the loser ends at once:
// it is tried again with a fresh one.
inline std::unique_ptr<XServer> StartXServer(const std::string& program) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        auto server = std::make_unique<XServer>();
        if (server->Start(program)) {
            return server;
        }
    }
    return nullptr;
}

}  // namespace vcl
