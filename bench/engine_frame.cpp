// Cost of one frame per behaviour, with 10 000 behaviours, against a plain loop of virtual calls over the
// same objects in the same run. Two scenes (every behaviour holding a long-waiting routine, and no
// routines) and two frame lengths (1/60 s, where most frames run a fixed physics step, and 0.1 ms, where
// only the update and routine passes run). Each of the 5 runs measures its own baseline right before its
// frames; the ratios are printed as min / median / max over the runs. No pass/fail.
#include "engine/core/objects/Behaviour.h"
#include "engine/core/support/Log.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/objects/Scene.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int Count = 10000;
constexpr int Runs = 5;

class Ticker : public Engine::Behaviour {
public:
    void OnUpdate() override { ++ticks; }
    Engine::Routine Wait() { co_await Engine::WaitSeconds{1e9f}; }
    int ticks = 0;
};

struct World {
    explicit World(bool withRoutines) : runtime(std::make_unique<Engine::ManualClock>()) {
        for (int i = 0; i < Count; ++i) {
            auto& t = runtime.scene().CreateObject("T").AddComponent<Ticker>();
            if (withRoutines)
                t.StartRoutine(t.Wait());
            tickers.push_back(&t);
        }
        runtime.RunFrames(3, 0.001); // OnStart for all, then steady state
    }
    Engine::Runtime runtime;
    std::vector<Engine::Behaviour*> tickers;
};

struct Measure {
    std::string scene; // "routines" or "none"
    double frame;      // seconds per frame; 0 for the plain loop
    int run;
};

std::map<std::string, Measure>& Registered() {
    static std::map<std::string, Measure> all;
    return all;
}

void PlainVirtualLoop(benchmark::State& state, World* w) {
    for (auto _ : state) {
        for (Engine::Behaviour* b : w->tickers)
            b->OnUpdate();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Count);
}

void RuntimeFrame(benchmark::State& state, World* w, double seconds) {
    for (auto _ : state)
        w->runtime.Step(seconds);
    state.SetItemsProcessed(state.iterations() * Count);
}

// Untimed passes for an instruction counter: `engine_frame --count=routines:N` (or none:N) runs N of each
// on that scene; valgrind --tool=callgrind plus callgrind_annotate --inclusive=yes give each one's cost.
[[gnu::noinline]] void CountPlain(World& w, int n) {
    for (int i = 0; i < n; ++i) {
        for (Engine::Behaviour* b : w.tickers)
            b->OnUpdate();
        benchmark::ClobberMemory();
    }
}
[[gnu::noinline]] void CountFrames60Hz(World& w, int n) {
    for (int i = 0; i < n; ++i)
        w.runtime.Step(1.0 / 60);
}
[[gnu::noinline]] void CountFramesShort(World& w, int n) {
    for (int i = 0; i < n; ++i)
        w.runtime.Step(0.0001);
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (auto& r : runs) {
            std::string name = r.benchmark_name();
            for (auto& [registered, m] : Registered())
                if (name.rfind(registered, 0) == 0)
                    times[registered] = r.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> times;
};

std::string Name(const std::string& scene, const char* what, int run) {
    return scene + "/" + what + "/run:" + std::to_string(run);
}

struct Mode {
    const char* name;
    double seconds;
};
const Mode Modes[] = {{"frame_60hz", 1.0 / 60}, {"frame_0.1ms", 0.0001}};

// Interleaved: every run measures its own baseline next to its frames.
void RegisterAll(World* withRoutines, World* without) {
    for (int run = 1; run <= Runs; ++run) {
        for (auto [scene, world] : {std::pair{"routines", withRoutines}, std::pair{"none", without}}) {
            std::string plain = Name(scene, "plain", run);
            Registered()[plain] = {scene, 0, run};
            benchmark::RegisterBenchmark(plain.c_str(), PlainVirtualLoop, world)
                ->Unit(benchmark::kMicrosecond);
            for (const Mode& mode : Modes) {
                std::string name = Name(scene, mode.name, run);
                Registered()[name] = {scene, mode.seconds, run};
                benchmark::RegisterBenchmark(name.c_str(), RuntimeFrame, world, mode.seconds)
                    ->Unit(benchmark::kMicrosecond);
            }
        }
    }
}

void PrintRatios(const RatioReporter& reporter) {
    std::printf(
        "engine_frame: %d behaviours; frame cost per behaviour as a multiple of a plain virtual call, "
        "min / median / max of %d runs\n",
        Count, Runs);
    for (const Mode& mode : Modes) {
        for (const char* scene : {"routines", "none"}) {
            std::vector<double> ratios;
            double plainNs = 0, frameNs = 0;
            for (int run = 1; run <= Runs; ++run) {
                auto frame = reporter.times.find(Name(scene, mode.name, run));
                auto plain = reporter.times.find(Name(scene, "plain", run));
                if (frame == reporter.times.end() || plain == reporter.times.end() || plain->second <= 0)
                    continue;
                ratios.push_back(frame->second / plain->second);
                plainNs = std::max(plainNs, plain->second * 1000.0 / Count);
                frameNs = std::max(frameNs, frame->second * 1000.0 / Count);
            }
            if (ratios.empty())
                continue;
            std::sort(ratios.begin(), ratios.end());
            std::printf("  %-11s %-23s %5.2f / %5.2f / %5.2f x   (per behaviour: frame <= %.1f ns, plain "
                        "call <= %.1f ns)\n",
                        mode.name,
                        std::string(scene) == "routines" ? "10000 waiting routines" : "no routines",
                        ratios.front(), ratios[ratios.size() / 2], ratios.back(), frameNs, plainNs);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    Engine::Log::SetMinimumLevel(Engine::LogLevel::Warning);
    benchmark::Initialize(&argc, argv);
    // Built one after the other, destroyed in reverse: neither relies on which runtime is current.
    auto withRoutines = std::make_unique<World>(true);
    auto without = std::make_unique<World>(false);
    if (std::string arg = argc > 1 ? argv[1] : ""; arg.rfind("--count=", 0) == 0) {
        size_t colon = arg.find(':');
        World& w = arg.substr(8, colon - 8) == "none" ? *without : *withRoutines;
        int n = colon == std::string::npos ? 60 : std::stoi(arg.substr(colon + 1));
        CountPlain(w, n);
        CountFrames60Hz(w, n);
        CountFramesShort(w, n);
        std::printf("engine_frame: %d plain loops and %d frames of each length\n", n, n);
        without.reset();
        withRoutines.reset();
        return 0;
    }

    RegisterAll(withRoutines.get(), without.get());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter);
    benchmark::Shutdown();
    without.reset();
    withRoutines.reset();
    return 0;
}
