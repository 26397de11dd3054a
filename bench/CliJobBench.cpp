// A whole flash job as ostrel-cli drives it, as the window drives it, and the engine
// alone, in wall time on the in-process link to a virtual projector:
//   - cli: the command's front end (JSON lines, the terminal's progress figures, the
//     projector's strings looked at after each step) and its job timer with the checks for
//     Ctrl+C, around the job engine;
//   - window: the file chosen in the main window (offscreen) and Start pressed, the boxes
//     answered OK, the job run by the window's own timers and shown in its controls;
//   - engine: the same engine with a front end that answers OK and shows nothing, stepped
//     by a bare loop on the same clock.
// All run the same 64 KiB firmware image from the switch to programming mode through the
// erase, the write, the checksum and the reset; the clock runs fast so that the job's
// one-second steps do not hide the work. Their ratios are each front end's overhead.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "app/ostrel/FlashJob.h"
#include "app/ostrel/Flashimginfo.h"
#include "app/ostrel/Ostrel_BCCunit.h"
#include "cli/FlashFrontend.h"
#include "cli/FlashSource.h"
#include "cli/JobLoop.h"
#include "cli/ProjectorFacts.h"
#include "domain/firmware/SampleImage.h"
#include "job/Engine.h"
#include "link/State.h"
#include "platform/clock/Clock.h"
#include "platform/drv/VirtualBus.h"
#include "platform/vcl/OpenDialogResponder.h"
#include "platform/vcl/Vcl.h"
#include "platform/vcl/core/MessageBox.h"
#include "platform/vcl/core/Paths.h"
#include "sim/Projector.h"

namespace {

constexpr double kClockSpeed = 200;

struct Stand {
    Stand() {
        char pattern[] = "/tmp/ostrel-cli-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        plat::SetClockSpeed(kClockSpeed);
        vcl::SetExecutablePathForTesting((folder / "ostrel").string());
        std::ofstream(folder / "ostrel.USB") << "[USB]\nVID=1501\n[PID_DMD]\n5010=XGA\n";
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);    // no display needed
        ::setenv("XDG_STATE_HOME", folder.c_str(), 1);  // the process log stays in the folder
        application = std::make_unique<vcl::TApplication>(argc, argv);
        // The window opens the link as the program does; the command line's jobs use it.
        vcl::Application->CreateForm(ostrel::FormOstrel);
        vcl::Application->CreateForm(ostrel::FormFlashImgInfo);
        ok = lnk::myUSBopen();
        projector = std::make_unique<sim::Projector>(sim::ProjectorConfig{});
        projector->PlugInto(drv::TheVirtualBus());
        firmware::SampleImageSpec spec;
        spec.size = 0x10000;
        image = (folder / "job.img").string();
        const std::vector<uint8_t> bytes = firmware::MakeSampleImage(spec);
        std::ofstream(image, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        nothing = std::fopen("/dev/null", "w");
    }
    ~Stand() {
        delete ostrel::FormFlashImgInfo;
        ostrel::FormFlashImgInfo = nullptr;
        delete ostrel::FormOstrel;
        ostrel::FormOstrel = nullptr;
        lnk::MyUSBclose();
        projector.reset();
        application.reset();
        std::fclose(nothing);
        std::filesystem::remove_all(folder);
    }

    // Waits until the projector is back in its application after the last job.
    bool InApplication() const {
        for (int i = 0; i < 5000 && !(lnk::attached.load() && !lnk::ostrelMode.load()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return ok && lnk::attached.load() && !lnk::ostrelMode.load();
    }

    // The request as the command makes it, for the projector in its application.
    bool Request(job::Request& request) {
        if (!InApplication()) {
            return false;
        }
        const cli::ProjectorFacts facts = cli::ReadFacts();
        request.projector = cli::EngineProjector(facts);
        request.source = cli::LoadSource(cli::OpenInput(image), facts,
                                         cli::Output(true, true, nothing, nothing));
        return true;
    }

    int argc = 1;
    char name[16] = "cli_job_bench";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<vcl::TApplication> application;
    std::filesystem::path folder;
    std::unique_ptr<sim::Projector> projector;
    std::string image;
    std::FILE* nothing = nullptr;
    bool ok = false;
};

Stand& TheStand() {
    static Stand stand;
    return stand;
}

class BareFrontend final : public job::Frontend {
  public:
    bool Ask(job::Question, const std::string&, const std::string&) override { return true; }
    void Status(const std::string&) override {}
    void StateChanged(job::State) override {}
    void ProgressChanged(const job::Progress&) override {}
    void Message(const std::string&, const std::string&) override {}
    void Finished(const job::Result& result) override {
        verified = result.outcome == job::Outcome::Verified;
    }
    bool verified = false;
};

// Starts one job of the stand's image on `engine`; false (with the run's error) when it
// cannot start.
bool Begin(benchmark::State& state, Stand& stand, job::Engine& engine, job::Frontend& frontend) {
    job::Request request;
    if (!stand.Request(request)) {
        state.SkipWithError("no projector");
        return false;
    }
    if (!engine.Start(frontend, std::move(request))) {
        state.SkipWithError("refused");
        return false;
    }
    return true;
}

void CliJob(benchmark::State& state) {
    Stand& stand = TheStand();
    for (auto _ : state) {
        const cli::Output output(true, true, stand.nothing, stand.nothing);
        cli::FlashFrontend frontend(output, {true, false}, false);
        job::Engine engine;
        const job::MessageRoute route(frontend);
        if (!Begin(state, stand, engine, frontend)) {
            return;
        }
        cli::RunJob(engine, frontend, 60000);
        if (!frontend.Result() || frontend.Result()->outcome != job::Outcome::Verified) {
            state.SkipWithError("not verified");
            return;
        }
    }
}

void EngineJob(benchmark::State& state) {
    Stand& stand = TheStand();
    for (auto _ : state) {
        BareFrontend frontend;
        job::Engine engine;
        const job::MessageRoute route(frontend);
        if (!Begin(state, stand, engine, frontend)) {
            return;
        }
        for (uint64_t next = plat::NowMs() + 1000; engine.Busy(); next += 1000) {
            plat::Sleep(static_cast<uint32_t>(next > plat::NowMs() ? next - plat::NowMs() : 0));
            engine.Tick();
        }
        if (!frontend.verified) {
            state.SkipWithError("not verified");
            return;
        }
    }
}

void WindowJob(benchmark::State& state) {
    Stand& stand = TheStand();
    vcl::MessageBoxResponder boxes;  // every box answered OK
    vcl::OpenDialogResponder dialogs;
    ostrel::TFormOstrel& form = *ostrel::FormOstrel;
    for (auto _ : state) {
        if (!stand.InApplication()) {
            state.SkipWithError("no projector");
            return;
        }
        vcl::PumpEvents(50);  // the window takes in the projector's information
        boxes.Clear();
        dialogs.Choose(stand.image);
        form.btnChoose->Click();
        form.btnFlash->Click();
        if (!ostrel::FlashJob.busy.load()) {
            state.SkipWithError("refused");
            return;
        }
        const uint64_t giveUp = plat::NowMs() + 600000;  // ten clock minutes
        while (ostrel::FlashJob.busy.load() || ostrel::FlashJob.state != ostrel::JobState::Idle) {
            if (plat::NowMs() > giveUp) {
                state.SkipWithError("the job never ended");
                return;
            }
            vcl::PumpEvents(50);
        }
        if (form.lblCheckSum->Caption().find("Verified") == std::string::npos) {
            state.SkipWithError("not verified");
            return;
        }
    }
}

BENCHMARK(CliJob)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);
BENCHMARK(WindowJob)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);
BENCHMARK(EngineJob)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
