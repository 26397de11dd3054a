// ostrel-sim: virtual projectors on this user's simulator socket, for Ostrel and
// OstrelProbe to find as if they were plugged in, with a line for everything they do.
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/drv/Capture.h"
#include "platform/drv/CapturingPort.h"
#include "sim/Projector.h"
#include "sim/cli/ActivityLog.h"
#include "sim/cli/Console.h"
#include "sim/cli/FaultPlan.h"
#include "sim/cli/FlashKeeper.h"
#include "sim/cli/FlashStore.h"
#include "sim/cli/Latency.h"
#include "sim/cli/Options.h"
#include "sim/cli/SocketServer.h"
#include "sim/gadget/GadgetBoard.h"

namespace {

// Blocks the stop signals in every thread (threads inherit the mask, so this comes
// before any is started) and hands them out as a descriptor to read: nothing runs in a
// signal handler.
int StopSignals() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGHUP);
    if (pthread_sigmask(SIG_BLOCK, &stop, nullptr) != 0) {
        return -1;
    }
    std::signal(SIGPIPE, SIG_IGN);  // a closed stdout must not end us before we clean up
    return signalfd(-1, &stop, SFD_CLOEXEC);
}

int WaitForStopSignal(int fd) {
    signalfd_siginfo info{};
    while (true) {
        const ssize_t got = read(fd, &info, sizeof info);
        if (got == static_cast<ssize_t>(sizeof info)) {
            return static_cast<int>(info.ssi_signo);
        }
        if (got < 0 && errno != EINTR) {
            return 0;
        }
    }
}

// Everything a projector needs besides itself.
struct Rig {
    std::unique_ptr<sim::Projector> projector;
    std::unique_ptr<sim::cli::ActivityLog> log;
    std::unique_ptr<sim::cli::FaultPlan> faults;
    std::unique_ptr<sim::cli::FlashKeeper> flash;
};

// The projectors leave the bus, then their logs and kept flash are finished.
void FinishRigs(std::vector<Rig>& rigs) {
    for (Rig& rig : rigs) {
        rig.projector->Unplug();
    }
    for (Rig& rig : rigs) {
        rig.log->Finish();
        if (rig.flash) {
            rig.flash->Finish();
        }
    }
}

// --gadget: each projector on a USB device controller of its own, until a stop signal.
int ServeOnGadgets(const sim::cli::Options& options, std::vector<Rig>& rigs,
                   sim::cli::Console& console, int signals) {
    sim::gadget::GadgetBoard board([&console](const std::string& line) { console.Line(line); });
    std::string error;
    if (!board.Start(options.controllers, options.count, "ostrel-sim-" + std::to_string(::getpid()),
                     error)) {
        std::fprintf(stderr, "ostrel-sim: %s\n", error.c_str());
        return 1;
    }
    for (size_t i = 0; i < rigs.size(); ++i) {
        sim::gadget::GadgetPort& port = board.Port(i);
        console.Line("#" + std::to_string(i + 1) + " USB gadget " + port.Name() + " on " +
                     port.Udc());
        rigs[i].projector->PlugInto(port);
        if (!port.LastError().empty()) {
            std::fprintf(stderr, "ostrel-sim: #%zu: %s\n", i + 1, port.LastError().c_str());
            FinishRigs(rigs);
            return 1;
        }
    }
    console.Line("ostrel-sim: " + std::to_string(options.count) +
                 " projector(s) on USB device controllers (Ctrl+C to stop)");
    const int signal = WaitForStopSignal(signals);
    console.Line(std::string("ostrel-sim: stopping (") + (signal != 0 ? strsignal(signal) : "?") +
                 ")");
    FinishRigs(rigs);
    board.Stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int signals = StopSignals();
    if (signals < 0) {
        std::perror("ostrel-sim: signalfd");
        return 1;
    }
    std::string error;
    const auto options =
        sim::cli::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "ostrel-sim: %s\nTry 'ostrel-sim --help'.\n", error.c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(sim::cli::UsageText(), stdout);
        std::fputs("\n", stdout);
        std::fputs(sim::cli::FaultHelp(), stdout);
        return 0;
    }
    if (options->version) {
        std::printf("ostrel-sim %s\n", OSTREL_VERSION);
        return 0;
    }
    plat::SetClockSpeed(options->clockSpeed);
    if (!options->capturePath.empty()) {
        if (error = drv::StartCapture(options->capturePath); !error.empty()) {
            std::fprintf(stderr, "ostrel-sim: %s\n", error.c_str());
            return 1;
        }
    }

    std::vector<std::string> serials;
    std::vector<std::string> portPaths;
    for (int i = 0; i < options->count; ++i) {
        serials.push_back(sim::cli::ProjectorAt(*options, i).identity.serial);
        portPaths.push_back(sim::cli::ProjectorAt(*options, i).identity.portPath);
    }
    for (const auto& fault : options->faults) {
        if (!sim::cli::NamesAProjector(fault, serials, portPaths)) {
            std::fprintf(stderr, "ostrel-sim: --fault ...@%s names no projector\n",
                         fault.who.c_str());
            return 2;
        }
    }

    // Lines from the projectors and the server never wait for a reader of the output.
    sim::cli::Console console(STDOUT_FILENO);
    sim::cli::SocketServer server(options->socketPath.empty() ? drv::sock::DefaultSocketPath()
                                                              : options->socketPath);
    server.SetConnectionObserver([&console](bool connected) {
        console.Line(connected ? "driver connected" : "driver disconnected");
    });

    // Everything a projector needs besides itself; built before the socket opens so that
    // a bad flash file or fault ends the run before any driver sees a projector.
    std::vector<Rig> rigs;
    rigs.reserve(static_cast<size_t>(options->count));  // the observers keep references
    if (!options->flashDir.empty() && !std::filesystem::is_directory(options->flashDir)) {
        std::fprintf(stderr, "ostrel-sim: --flash-dir %s is not a directory\n",
                     options->flashDir.c_str());
        return 2;
    }
    for (int i = 0; i < options->count; ++i) {
        const sim::ProjectorConfig config = sim::cli::ProjectorAt(*options, i);
        const std::string name = "#" + std::to_string(i + 1);
        Rig& rig = rigs.emplace_back();
        rig.log = std::make_unique<sim::cli::ActivityLog>(
            name, [&console](const std::string& line) { console.Line(line); });
        rig.projector = std::make_unique<sim::Projector>(config);
        rig.faults = std::make_unique<sim::cli::FaultPlan>(
            *rig.projector, options->faults, config.identity.serial, config.identity.portPath);
        if (!rig.faults->Valid(error)) {
            std::fprintf(stderr, "ostrel-sim: %s: %s\n", name.c_str(), error.c_str());
            return 2;
        }
        if (!options->flashDir.empty()) {
            rig.flash = std::make_unique<sim::cli::FlashKeeper>(
                *rig.projector,
                options->flashDir + "/" + sim::cli::FlashFileName(config.identity.serial),
                [&console, name](const std::string& line) { console.Line(name + " " + line); });
            if (!rig.flash->Loaded()) {
                std::fprintf(stderr, "ostrel-sim: %s\n", rig.flash->Error().c_str());
                return 1;
            }
        }
        rig.faults->Apply();
        // The release it answers: a kept flash's image may be newer than the configured one.
        console.Line(name + " " + sim::cli::Describe(config, rig.projector->ReportedRelease()));
        rig.projector->SetCommandObserver([&rig](const sim::LoggedCommand& command) {
            rig.log->Command(command);
            rig.faults->Command(command);
            if (rig.flash) {
                rig.flash->Command(command);
            }
        });
        rig.projector->SetAttachObserver([&rig](sim::Mode mode, bool attached) {
            rig.log->Attach(mode, attached);
            if (rig.flash) {
                rig.flash->Attach(attached);
            }
        });
    }

    if (options->gadget) {
        const int code = ServeOnGadgets(*options, rigs, console, signals);
        rigs.clear();
        close(signals);
        console.Line(code == 0 ? "ostrel-sim: stopped" : "ostrel-sim: not started");
        console.Close();
        return code;
    }
    if (!server.Start(error)) {
        std::fprintf(stderr,
                     "ostrel-sim: %s\nostrel-sim: serve on a path of your own with --socket PATH, "
                     "and give the programs the same path in OSTREL_SIM_SOCKET.\n",
                     error.c_str());
        return 1;
    }
    console.Line("ostrel-sim: " + std::to_string(options->count) + " projector(s) on " +
                 server.Path() + " (Ctrl+C to stop)");
    drv::CapturingPort capturing(server);  // records transfers while a capture runs
    sim::cli::LatencyPort cable(capturing, options->latencyUs);
    for (Rig& rig : rigs) {
        rig.projector->PlugInto(cable);
    }

    const int signal = WaitForStopSignal(signals);
    console.Line(std::string("ostrel-sim: stopping (") + (signal != 0 ? strsignal(signal) : "?") +
                 ")");
    FinishRigs(rigs);
    server.Stop();
    rigs.clear();
    drv::StopCapture();
    close(signals);
    console.Line("ostrel-sim: stopped");
    console.Close();
    return 0;
}
