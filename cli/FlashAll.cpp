#include "cli/FlashAll.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <memory>

#include "cli/AllView.h"
#include "cli/ChildJob.h"
#include "cli/Interruption.h"
#include "cli/JobSignals.h"

namespace cli {
namespace {

// One line of text: the status lines and messages of the window may span several.
std::string OneLine(std::string text) {
    text.erase(text.find_last_not_of(" \n") + 1);
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// The port paths of every projector present, each once, in the order of the listing.
// A child process lists them: a process that has had the buses open holds the devices
// it saw, and the jobs' own processes must find them free.
std::vector<std::string> PresentProjectorPorts(double waitSeconds) {
    char wait[32];
    std::snprintf(wait, sizeof wait, "%g", waitSeconds);
    ChildJob lister({"list", "--json", "--wait", wait});
    std::vector<std::string> lines;
    while (lister.Started() && lister.Read(lines)) {
    }
    const int code = lister.Started() ? lister.Wait() : -1;
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    const Json document = Json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.contains("projectors")) {
        const std::string error = document.is_object() ? document.value("error", "") : "";
        const ExitCode failure = code == static_cast<int>(ExitCode::NotAccessible)
                                     ? ExitCode::NotAccessible
                                     : ExitCode::NoProjector;
        throw Failure(failure, error.empty() ? "no projector attached" : error);
    }
    std::vector<std::string> ports;
    for (const Json& projector : document["projectors"]) {
        const std::string port = projector.value("location", "-");
        if (port != "-" && std::find(ports.begin(), ports.end(), port) == ports.end()) {
            ports.push_back(port);
        }
    }
    if (ports.empty()) {
        throw Failure(ExitCode::NoProjector, "no projector attached");
    }
    std::sort(ports.begin(), ports.end());
    return ports;
}

bool Confirmed(const FlashSettings& s, const std::vector<std::string>& ports) {
    std::string where;
    for (const std::string& port : ports) {
        where += " " + port;
    }
    std::fprintf(stderr,
                 "Flash %s to %zu projector(s):%s?\nFirmware update is not reversible! Once it "
                 "started it can not stop!\nProceed? [y/N] ",
                 s.file.c_str(), ports.size(), where.c_str());
    std::fflush(stderr);
    std::string answer;
    return std::getline(std::cin, answer) && (answer == "y" || answer == "Y" || answer == "yes");
}

// What one JSON line of a child tells about its job.
void Apply(const Json& line, ProjectorJob& job) {
    const std::string event = line.value("event", "");
    if (event == "state") {
        job.state = line.value("state", job.state);
    } else if (event == "status") {
        job.status = OneLine(line.value("text", ""));
    } else if (event == "progress") {
        const int64_t total = line.value("total", int64_t{0});
        job.percent =
            total > 0 ? static_cast<int>(line.value("done", int64_t{0}) * 100 / total) : 0;
    } else if (event == "message") {
        const std::string caption = line.value("caption", "");
        const std::string text = OneLine(line.value("text", ""));
        job.message = caption.empty() ? text : caption + ": " + text;
    } else if (event == "result") {
        job.result = line.value("result", "");
        job.status = OneLine(line.value("status", ""));
        job.checksum = line.value("checksum", "");
        job.flash = line.value("flash", "");
        job.seconds = line.value("seconds", 0.0);
        job.serial = line.value("serial", job.serial);
    } else if (event == "error") {
        job.result = "error";
        job.message = line.value("error", "");
    }
}

struct Run {
    std::vector<ProjectorJob> jobs;
    std::vector<std::unique_ptr<ChildJob>> children;
};

void Start(Run& run, const FlashSettings& s, const LinkOptions& link,
           const std::vector<std::string>& ports) {
    for (const std::string& port : ports) {
        ProjectorJob job;
        job.where = port;
        run.children.push_back(std::make_unique<ChildJob>(ChildArguments(s, link, port)));
        if (!run.children.back()->Started()) {
            job.result = "error";
            job.message = "the job's process could not be started";
        }
        run.jobs.push_back(job);
    }
}

// Reads the children's lines until every one has closed its output.
void Follow(Run& run, const Output& output, AllView& view) {
    const auto signalAll = [&run] {
        for (const auto& child : run.children) {
            child->Signal(SIGTERM);
        }
    };
    // Each child decides for its own job at the first stop: left before the erase, else
    // finished. A second stop abandons them all (after asking on a terminal); the
    // children, with no terminal of their own, take the second SIGTERM as that.
    JobSignals signals(
        ::isatty(STDIN_FILENO) != 0, [&output](const std::string& text) { output.Note(text); },
        TerminalLineReader(),
        "interrupted: each job ends before its erase or goes on to its end (Ctrl+C again "
        "abandons them at once)");
    bool stopped = false;
    for (;;) {
        std::vector<pollfd> waiting;
        std::vector<size_t> index;
        for (size_t i = 0; i < run.children.size(); ++i) {
            if (run.children[i]->Descriptor() >= 0) {
                waiting.push_back({run.children[i]->Descriptor(), POLLIN, 0});
                index.push_back(i);
            }
        }
        if (waiting.empty()) {
            return;
        }
        const Interruptions got = TakeInterruptions();
        JobSignals::Action action = signals.Decide(got, false);
        if (action == JobSignals::Action::None) {
            action = signals.Answer();
        }
        if ((got.stops > 0 && !signals.Asking() && action == JobSignals::Action::None &&
             !stopped) ||
            action == JobSignals::Action::Abandon) {
            signalAll();
            stopped = true;
        }
        if (::poll(waiting.data(), waiting.size(), 200) <= 0) {
            continue;
        }
        for (size_t k = 0; k < waiting.size(); ++k) {
            if (waiting[k].revents == 0) {
                continue;
            }
            const size_t i = index[k];
            std::vector<std::string> lines;
            run.children[i]->Read(lines);
            for (const std::string& text : lines) {
                Json line = Json::parse(text, nullptr, false);
                if (line.is_discarded() || !line.is_object()) {
                    continue;
                }
                Apply(line, run.jobs[i]);
                if (output.Json()) {
                    line.erase("device");
                    Json prefixed{{"device", run.jobs[i].where}};
                    prefixed.update(line);
                    output.Event(prefixed);
                } else {
                    view.Show(run.jobs, i);
                }
            }
        }
    }
}

void Summarize(const Run& run, const Output& output, ExitCode code) {
    if (output.Json()) {
        Json projectors = Json::array();
        for (const ProjectorJob& job : run.jobs) {
            projectors.push_back({{"device", job.where},
                                  {"serial", job.serial},
                                  {"result", job.result.empty() ? "unknown" : job.result},
                                  {"status", job.status},
                                  {"message", job.message},
                                  {"checksum", job.checksum},
                                  {"flash", job.flash.empty() ? Json(nullptr) : Json(job.flash)},
                                  {"seconds", job.seconds},
                                  {"exit_code", job.exitCode}});
        }
        output.Event({{"event", "summary"},
                      {"projectors", projectors},
                      {"exit_code", static_cast<int>(code)}});
        return;
    }
    for (const std::string& row : SummaryRows(run.jobs)) {
        output.Line(row);
    }
}

}  // namespace

ExitCode CombinedCode(const std::vector<int>& codes) {
    if (codes.empty()) {
        return ExitCode::NoProjector;
    }
    if (std::all_of(codes.begin(), codes.end(), [&codes](int c) { return c == codes.front(); }) &&
        codes.front() >= 0 && codes.front() <= static_cast<int>(ExitCode::InUse)) {
        return static_cast<ExitCode>(codes.front());
    }
    return ExitCode::JobFailed;
}

ExitCode FlashAll(const FlashSettings& s, const LinkOptions& link, const Output& output) {
    if (!link.serial.empty()) {
        throw Failure(ExitCode::Usage, "--all flashes by port: give --device, not --serial");
    }
    const std::vector<std::string> ports =
        link.devices.empty() ? PresentProjectorPorts(s.waitSeconds) : link.devices;
    if (!s.yes && !Confirmed(s, ports)) {
        throw Failure(ExitCode::JobFailed, "not confirmed; nothing was changed");
    }
    CatchInterruptions();
    Run run;
    Start(run, s, link, ports);
    AllView view(stdout, ::isatty(STDOUT_FILENO) != 0);
    Follow(run, output, view);
    std::vector<int> codes;
    for (size_t i = 0; i < run.children.size(); ++i) {
        ProjectorJob& job = run.jobs[i];
        job.exitCode = run.children[i]->Started() ? run.children[i]->Wait() : -1;
        if (job.result.empty()) {
            job.result = "error";
            job.message = "the job's process ended without a result";
        }
        codes.push_back(job.exitCode);
    }
    const ExitCode code = CombinedCode(codes);
    Summarize(run, output, code);
    return code;
}

}  // namespace cli
