/*
 * Runs one child process of this program per projector for the --all commands and gathers what
 * each prints. Ports come from --device or from a child running `list --json`. RunForEach keeps up
 * to --jobs children going, polls their output, appends each line to that port's output and takes
 * the exit code when a child closes, so the next port starts as a slot frees. GatherDocuments
 * parses each child's whole output as one JSON document and files it under its port.
 */
#include "cli/Fleet.h"

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string_view>

#include "cli/ChildJob.h"
#include "cli/FlashAll.h"
#include "cli/FleetRecord.h"
#include "cli/OptionChecks.h"

namespace cli {
namespace {

constexpr int kPollMs = 200;

Json ListingOfChild(double waitSeconds, int& code) {
    ChildJob lister({"list", "--json", "--wait", Decimal(waitSeconds)});
    std::vector<std::string> lines;
    // Read returns false once the child's output is closed; the empty loop drains every line into
    // `lines` until then.
    while (lister.Started() && lister.Read(lines)) {
    }
    code = lister.Started() ? lister.Wait() : -1;
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    // Parsed without exceptions: empty or malformed output gives a discarded value instead of
    // throwing.
    return Json::parse(text, nullptr, false);
}

struct Running {
    size_t index;
    std::unique_ptr<ChildJob> child;
};

}  // namespace

std::string Decimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string CaptureFileOf(const std::string& capture, const std::string& port) {
    constexpr std::string_view kExtension = ".pcap";
    std::string stem = capture;
    // The extension is stripped only when the name is longer than it and ends with it in any
    // letter case: "run.PCAP" with port "sim-2" gives "run-sim-2.pcap", and "trace" gives
    // "trace-sim-2.pcap".
    if (stem.size() > kExtension.size()) {
        std::string ending = stem.substr(stem.size() - kExtension.size());
        std::transform(ending.begin(), ending.end(), ending.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (ending == kExtension) {
            stem.resize(stem.size() - kExtension.size());
        }
    }
    return stem + "-" + port + std::string(kExtension);
}

std::vector<std::string> CaptureArguments(const LinkOptions& link, const std::string& port) {
    if (link.capture.empty()) {
        return {};
    }
    return {"--capture", CaptureFileOf(link.capture, port)};
}

std::vector<std::string> PresentProjectorPorts(double waitSeconds) {
    int code = -1;
    const Json document = ListingOfChild(waitSeconds, code);
    if (document.is_discarded() || !document.contains("projectors")) {
        // The listing's own "error" text is reused when it printed an object; its NotAccessible
        // exit code is passed through, and any other code becomes NoProjector.
        const std::string error = document.is_object() ? document.value("error", "") : "";
        const ExitCode failure = code == static_cast<int>(ExitCode::NotAccessible)
                                     ? ExitCode::NotAccessible
                                     : ExitCode::NoProjector;
        throw Failure(failure, error.empty() ? "no projector attached" : error);
    }
    std::vector<std::string> ports;
    for (const Json& projector : document["projectors"]) {
        const std::string port = projector.value("location", "-");
        // Projectors with no location ("-") are dropped, and a port seen twice is kept once.
        if (port != "-" && std::find(ports.begin(), ports.end(), port) == ports.end()) {
            ports.push_back(port);
        }
    }
    if (ports.empty()) {
        throw Failure(ExitCode::NoProjector, "no projector attached");
    }
    std::sort(ports.begin(), ports.end(), PortBefore);
    return ports;
}

std::vector<std::string> FleetPorts(const LinkOptions& link, double waitSeconds) {
    if (!link.serial.empty()) {
        throw Failure(ExitCode::Usage,
                      "--all takes projectors by port: give --device, not --serial");
    }
    return link.devices.empty() ? PresentProjectorPorts(waitSeconds) : link.devices;
}

void AddAllOptions(CLI::App& command, bool& all, unsigned& jobs, const std::string& allText) {
    CLI::Option* everyOne = command.add_flag("--all", all, allText);
    command.add_option("--jobs", jobs, "with --all: how many projectors at once (0: all of them)")
        ->check(WholeNumber(0, 1000))
        ->capture_default_str()
        ->needs(everyOne);
}

std::vector<ChildRun> RunForEach(
    const std::vector<std::string>& ports,
    const std::function<std::vector<std::string>(const std::string&)>& arguments, unsigned jobs,
    const std::string& input) {
    std::vector<ChildRun> runs(ports.size());
    const size_t atOnce = jobs == 0 ? ports.size() : jobs;
    std::vector<Running> running;
    size_t next = 0;
    for (;;) {
        while (next < ports.size() && running.size() < atOnce) {
            runs[next].port = ports[next];
            auto child = std::make_unique<ChildJob>(arguments(ports[next]), input);
            // A child that fails to start is not tracked: its run keeps the port, an empty output
            // and exit code -1.
            if (child->Started()) {
                running.push_back({next, std::move(child)});
            }
            ++next;
        }
        if (running.empty()) {
            return runs;
        }
        std::vector<pollfd> waiting;
        for (const Running& r : running) {
            waiting.push_back({r.child->Descriptor(), POLLIN, 0});
        }
        if (::poll(waiting.data(), waiting.size(), kPollMs) <= 0) {
            continue;
        }
        for (size_t k = 0; k < waiting.size(); ++k) {
            if (waiting[k].revents == 0) {
                continue;
            }
            // `waiting` was built from `running` in the same order, so index k names the same
            // child in both.
            Running& r = running[k];
            std::vector<std::string> lines;
            const bool open = r.child->Read(lines);
            for (const std::string& line : lines) {
                runs[r.index].output += line + "\n";
            }
            if (!open) {
                runs[r.index].exitCode = r.child->Wait();
                // Resetting only marks the child finished; erase_if below drops it after the loop,
                // so the indices of `waiting` and `running` stay aligned while it runs.
                r.child.reset();
            }
        }
        std::erase_if(running, [](const Running& r) { return r.child == nullptr; });
    }
}

Gathered GatherDocuments(const std::vector<ChildRun>& runs, const std::string& noResult) {
    Gathered gathered;
    std::vector<int> codes;
    for (const ChildRun& run : runs) {
        Json document = Json::parse(run.output, nullptr, false);
        if (!document.is_object()) {
            // A child that printed nothing, or text that is not one JSON object, gets {"error":
            // noResult} in its place.
            document = {{"error", noResult}};
        }
        Json record{{"device", run.port}};
        document.erase("device");
        // The child's own "device" is removed so the parent's port is the one kept, and the exit
        // code set next overrides any "exit_code" the child printed.
        record.update(document);
        record["exit_code"] = run.exitCode;
        gathered.projectors.push_back(record);
        codes.push_back(run.exitCode);
    }
    gathered.code = CombinedCode(codes);
    return gathered;
}

}  // namespace cli
