#pragma once
// tshark as the tests run it: the file and the display filter in, the lines out. The
// dissector is loaded with -X lua_script:; where tshark will not run Lua scripts for the
// superuser, it runs as the unprivileged user "nobody" on copies it can read.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace capturetest {

struct TsharkResult {
    int exitCode = -1;
    std::vector<std::string> lines;
    std::string errors;
};

class Tshark {
  public:
    static bool Present() { return std::system("tshark --version >/dev/null 2>&1") == 0; }

    // `folder`: where the copies for another user and the error output go.
    Tshark(std::filesystem::path folder, std::string dissector)
        : folder_(std::move(folder)), dissector_(std::move(dissector)) {}

    // Reads `capture`, keeping the packets that match `filter`, one line each.
    TsharkResult Read(const std::string& capture, const std::string& filter,
                      const std::vector<std::string>& fields = {}, bool withDissector = false) {
        std::vector<std::string> arguments;
        std::string file = capture;
        if (withDissector) {
            file = ForDissector(capture);
            arguments = {"-X", "lua_script:" + script_};
        }
        arguments.insert(arguments.end(), {"-r", file, "-Y", filter});
        if (!fields.empty()) {
            arguments.insert(arguments.end(), {"-T", "fields", "-E", "separator=|"});
            for (const std::string& field : fields) {
                arguments.insert(arguments.end(), {"-e", field});
            }
        }
        return Run(arguments);
    }

    size_t Count(const std::string& capture, const std::string& filter,
                 bool withDissector = false) {
        return Read(capture, filter, {"frame.number"}, withDissector).lines.size();
    }

    // Whether the dissector loads and reads `capture` (false: the reason in `reason`).
    bool DissectorLoads(const std::string& capture, std::string& reason) {
        script_ = dissector_;
        if (Loaded(capture, reason)) {
            return true;
        }
        if (::geteuid() == 0) {
            asNobody_ = true;
            script_ = Shared(dissector_);
            if (Loaded(capture, reason)) {
                return true;
            }
        }
        return false;
    }

  private:
    static std::string Quoted(const std::string& text) {
        std::string quoted = "'";
        for (const char c : text) {
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        return quoted + "'";
    }

    // The filter "ostrel" is refused unless the script registered the protocol.
    bool Loaded(const std::string& capture, std::string& reason) {
        const TsharkResult run = Read(capture, "ostrel", {"frame.number"}, true);
        reason = "tshark did not load " + dissector_ + ": " + run.errors;
        return run.exitCode == 0;
    }

    std::string ForDissector(const std::string& capture) {
        return asNobody_ ? Shared(capture) : capture;
    }

    // A copy that every user can read, in a folder every user can enter.
    std::string Shared(const std::string& path) {
        const std::filesystem::path shared = folder_ / "shared";
        std::filesystem::create_directories(shared);
        ::chmod(folder_.c_str(), 0755);
        ::chmod(shared.c_str(), 0755);
        const std::filesystem::path copy = shared / std::filesystem::path(path).filename();
        std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
        ::chmod(copy.c_str(), 0644);
        return copy.string();
    }

    TsharkResult Run(const std::vector<std::string>& arguments) {
        const std::string errorsPath = (folder_ / "tshark.err").string();
        std::string command =
            asNobody_ ? "setpriv --reuid=65534 --regid=65534 --clear-groups --reset-env tshark"
                      : "tshark";
        for (const std::string& argument : arguments) {
            command += " " + Quoted(argument);
        }
        command += " 2>" + Quoted(errorsPath);
        TsharkResult result;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return result;
        }
        char buffer[4096];
        std::string output;
        while (const size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) {
            output.append(buffer, got);
        }
        const int status = ::pclose(pipe);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            result.lines.push_back(line);
        }
        std::ifstream errors(errorsPath);
        std::stringstream text;
        text << errors.rdbuf();
        result.errors = text.str();
        return result;
    }

    std::filesystem::path folder_;
    std::string dissector_;
    std::string script_;
    bool asNobody_ = false;
};

}  // namespace capturetest
