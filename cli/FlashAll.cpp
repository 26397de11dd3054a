/*
 * Flashes several projectors by running this program once per port as a ChildJob, at most --jobs
 * at a time, and reading the JSON lines each child prints. Follow loops: it starts waiting jobs,
 * hands interruptions to JobSignals and sends SIGTERM on to the children, polls the open pipes,
 * and folds each line into that port's ProjectorJob. Each line is echoed as an event or redrawn in
 * the view. Once every pipe has closed, FlashAll reaps each child and merges the exit codes into
 * one.
 */
#include "cli/FlashAll.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "cli/AllView.h"
#include "cli/ChildJob.h"
#include "cli/Fleet.h"
#include "cli/Interruption.h"
#include "cli/JobSignals.h"
#include "cli/Prompt.h"

namespace cli {
namespace {

// One line of text: the status lines and messages of the window may span several.
std::string OneLine(std::string text) {
    // Trailing spaces and newlines go first, then the inner newlines become spaces: "a\nb \n"
    // gives "a b". A text of only spaces and newlines becomes empty, since npos + 1 is 0.
    text.erase(text.find_last_not_of(" \n") + 1);
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// Any reply other than yes, including an empty line, declines.
bool Confirmed(const FlashSettings& s, const std::vector<std::string>& ports) {
    std::string where;
    for (const std::string& port : ports) {
        where += " " + port;
    }
    return Ask("Flash " + s.file + " to " + std::to_string(ports.size()) +
               " projector(s):" + where +
               "?\nFirmware update is not reversible! Once it started it can not stop!\n"
               "Proceed? [y/N] ") == Reply::Yes;
}

// A text field of a child's line; `otherwise` when it is missing, null or not a text.
std::string TextOf(const Json& line, const char* key, const std::string& otherwise = "") {
    const auto found = line.find(key);
    return found != line.end() && found->is_string() ? found->get<std::string>() : otherwise;
}

// What one JSON line of a child tells about its job.
void Apply(const Json& line, ProjectorJob& job) {
    const std::string event = TextOf(line, "event");
    if (event == "state") {
        job.state = TextOf(line, "state", job.state);
    } else if (event == "status") {
        job.status = OneLine(TextOf(line, "text"));
    } else if (event == "progress") {
        const int64_t total = line.value("total", int64_t{0});
        job.percent =
            total > 0 ? static_cast<int>(line.value("done", int64_t{0}) * 100 / total) : 0;
    } else if (event == "message") {
        const std::string caption = TextOf(line, "caption");
        const std::string text = OneLine(TextOf(line, "text"));
        job.message = caption.empty() ? text : caption + ": " + text;
    } else if (event == "result") {
        job.result = TextOf(line, "result");
        job.status = OneLine(TextOf(line, "status"));
        job.checksum = TextOf(line, "checksum");
        job.flash = TextOf(line, "flash");
        const auto seconds = line.find("seconds");
        if (seconds != line.end() && seconds->is_number()) {
            job.seconds = seconds->get<double>();
        }
        job.serial = TextOf(line, "serial", job.serial);
    } else if (event == "error") {
        job.result = "error";
        job.message = TextOf(line, "error");
    }
}

// jobs and children run in parallel, one entry per port at the same index; a child stays null
// until its job starts.
struct Run {
    std::vector<ProjectorJob> jobs;
    std::vector<std::unique_ptr<ChildJob>> children;
    std::string input;  // each child's standard input, or empty
};

void Start(Run& run, const std::vector<std::string>& ports) {
    for (const std::string& port : ports) {
        ProjectorJob job;
        job.where = port;
        run.jobs.push_back(job);
        run.children.push_back(nullptr);
    }
}

// Starts the jobs that wait while fewer than --jobs run; none after an interruption.
// Whether any job still waits to start.
bool StartWaiting(Run& run, const FlashSettings& s, const LinkOptions& link, bool interrupted) {
    // A --jobs of 0 starts them all at once. Children whose output has closed no longer count as
    // running, even before they are reaped.
    const size_t atOnce = s.jobs == 0 ? run.jobs.size() : s.jobs;
    size_t runningNow = 0;
    for (const auto& child : run.children) {
        runningNow += child != nullptr && child->Descriptor() >= 0 ? 1 : 0;
    }
    bool waiting = false;
    for (size_t i = 0; i < run.jobs.size(); ++i) {
        ProjectorJob& job = run.jobs[i];
        // Skipped: jobs already started, and jobs already settled with a result.
        if (run.children[i] != nullptr || !job.result.empty()) {
            continue;
        }
        // After a stop, jobs that never started are marked as left and untouched instead of being
        // started.
        if (interrupted) {
            job.result = "left";
            job.flash = "untouched";
            job.message = "interrupted before its job started: nothing was changed";
            continue;
        }
        if (runningNow >= atOnce) {
            waiting = true;
            continue;
        }
        run.children[i] = std::make_unique<ChildJob>(ChildArguments(s, link, job.where), run.input);
        // A child that could not be started gets an error result and takes no slot.
        if (run.children[i]->Started()) {
            ++runningNow;
        } else {
            job.result = "error";
            job.message = "the job's process could not be started";
        }
    }
    return waiting;
}

// Reads the children's lines until every one has closed its output.
void Follow(Run& run, const FlashSettings& s, const LinkOptions& link, const Output& output,
            AllView& view) {
    const auto signalAll = [&run] {
        for (const auto& child : run.children) {
            if (child != nullptr) {
                child->Signal(SIGTERM);
            }
        }
    };
    // Each child decides for its own job at the first stop: left before the erase, else
    // finished; the jobs not started yet are not started. A second stop abandons them all
    // (after asking on a terminal); the children, with no terminal of their own, take the
    // second SIGTERM as that.
    JobSignals signals(
        ::isatty(STDIN_FILENO) != 0, [&output](const std::string& text) { output.Note(text); },
        TerminalLineReader(),
        "interrupted: each job ends before its erase or goes on to its end (Ctrl+C again "
        "abandons them at once)");
    // Set once the children have been signalled; from then on no new job starts.
    bool stopped = false;
    for (;;) {
        const bool queued = StartWaiting(run, s, link, stopped);
        std::vector<pollfd> waiting;
        std::vector<size_t> index;
        for (size_t i = 0; i < run.children.size(); ++i) {
            if (run.children[i] != nullptr && run.children[i]->Descriptor() >= 0) {
                waiting.push_back({run.children[i]->Descriptor(), POLLIN, 0});
                index.push_back(i);
            }
        }
        // The loop ends only when no pipe is open and no job waits for a slot.
        if (waiting.empty() && !queued) {
            return;
        }
        const Interruptions got = TakeInterruptions();
        JobSignals::Action action = signals.Decide(got, false);
        if (action == JobSignals::Action::None) {
            action = signals.Answer();
        }
        // A first stop with no question pending sends SIGTERM once. Abandon sends it again even
        // after a stop, which the children take as their second interruption.
        if ((got.stops > 0 && !signals.Asking() && action == JobSignals::Action::None &&
             !stopped) ||
            action == JobSignals::Action::Abandon) {
            signalAll();
            stopped = true;
        }
        // The 200 ms timeout keeps interruptions and waiting jobs handled while no child writes. A
        // timeout or an error skips to the next round.
        if (::poll(waiting.data(), waiting.size(), 200) <= 0) {
            continue;
        }
        for (size_t k = 0; k < waiting.size(); ++k) {
            // A hang-up also sets revents, and Read then sees the end and closes that pipe.
            if (waiting[k].revents == 0) {
                continue;
            }
            const size_t i = index[k];
            std::vector<std::string> lines;
            run.children[i]->Read(lines);
            for (const std::string& text : lines) {
                // Parsed without exceptions; lines that are not JSON objects are dropped.
                Json line = Json::parse(text, nullptr, false);
                if (line.is_discarded() || !line.is_object()) {
                    continue;
                }
                Apply(line, run.jobs[i]);
                if (output.Json()) {
                    // The child's own device key is replaced by the port, which is placed first.
                    line.erase("device");
                    Json prefixed{{"device", run.jobs[i].where}};
                    prefixed.update(line);
                    output.Event(prefixed);
                } else if (!output.Quiet()) {
                    view.Show(run.jobs, i);
                }
            }
        }
    }
}

// A job that never got a result is reported as an error. With --json the summary is one event,
// including the combined exit code.
void Summarize(const Run& run, const Output& output, ExitCode code) {
    if (output.Json()) {
        Json projectors = Json::array();
        for (const ProjectorJob& job : run.jobs) {
            projectors.push_back(
                {{"device", job.where},
                 {"serial", NullIfEmpty(job.serial)},
                 {"result", job.result.empty() ? "error" : job.result},
                 {"status", NullIfEmpty(job.status)},
                 {"message", NullIfEmpty(job.message)},
                 {"checksum", NullIfEmpty(job.checksum)},
                 {"flash", NullIfEmpty(job.flash)},
                 {"seconds", job.seconds ? Json(*job.seconds) : Json(nullptr)},
                 {"exit_code", job.exitCode >= 0 ? Json(job.exitCode) : Json(nullptr)}});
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

// Example: codes {0, 0} give Done and {3, 3} give FileInvalid. Codes {0, 3}, {7, 7} (NotBooted
// lies above InUse) or {-1} all give JobFailed. No codes at all give NoProjector.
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

// Interruptions are caught before the first child starts, so a Ctrl+C from then on reaches Follow
// instead of ending this process.
ExitCode FlashAll(const FlashSettings& s, const LinkOptions& link, const Output& output,
                  const std::string& input) {
    const std::vector<std::string> ports = FleetPorts(link, s.waitSeconds);
    if (!s.yes && !Confirmed(s, ports)) {
        throw Failure(ExitCode::JobFailed, "not confirmed; nothing was changed");
    }
    CatchInterruptions();
    Run run;
    run.input = input;
    Start(run, ports);
    AllView view(stdout, ::isatty(STDOUT_FILENO) != 0);
    Follow(run, s, link, output, view);
    std::vector<int> codes;
    for (size_t i = 0; i < run.children.size(); ++i) {
        ProjectorJob& job = run.jobs[i];
        // A job that never started gets -1, which makes the combined code JobFailed.
        job.exitCode =
            run.children[i] != nullptr && run.children[i]->Started() ? run.children[i]->Wait() : -1;
        // A child that closed its output without a result line is marked as an error here.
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
