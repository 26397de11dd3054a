// A whole flash job as ostrel-cli drives it, against the engine alone, in wall time on the
// in-process link to a virtual projector:
//   - cli: the command's front end (JSON lines, the terminal's progress figures, the
//     projector's strings looked at after each step) and its job timer with the checks for
//     Ctrl+C, around the job engine;
//   - engine: the same engine with a front end that answers OK and shows nothing, stepped
//     by a bare loop on the same clock.
// Both run the same 64 KiB firmware image from the switch to programming mode through the
// erase, the write, the checksum and the reset; the clock runs fast so that the job's
// one-second steps do not hide the work. Their ratio is the command line's overhead.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "app/firmware/SampleImage.h"
#include "cli/FlashFrontend.h"
#include "cli/FlashSource.h"
#include "cli/JobLoop.h"
#include "cli/ProjectorFacts.h"
#include "job/Engine.h"
#include "link/State.h"
#include "platform/clock/Clock.h"
#include "platform/drv/VirtualBus.h"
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
        lnk::MyUSBclose();
        projector.reset();
        std::fclose(nothing);
        std::filesystem::remove_all(folder);
    }

    // The request as the command makes it, for the projector in its application.
    bool Request(job::Request& request) {
        for (int i = 0; i < 5000 && !(lnk::attached.load() && !lnk::ostrelMode.load()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!ok || !lnk::attached.load()) {
            return false;
        }
        const cli::ProjectorFacts facts = cli::ReadFacts();
        request.projector = cli::EngineProjector(facts);
        request.source = cli::LoadSource(image, facts, cli::Output(true, true, nothing, nothing));
        return true;
    }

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
        cli::RunJob(engine, frontend);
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

BENCHMARK(CliJob)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);
BENCHMARK(EngineJob)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
