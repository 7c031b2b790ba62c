// Cost of one frame per behaviour, with 10 000 behaviours each holding a waiting routine, against a plain
// loop of virtual calls over the same objects in the same run. Prints the ratio; no pass/fail.
#include "engine/core/Behaviour.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int Count = 10000;

class Ticker : public Engine::Behaviour {
public:
    void OnUpdate() override { ++ticks; }
    Engine::Routine Wait() { co_await Engine::WaitSeconds{1e9f}; }
    int ticks = 0;
};

struct World {
    World() : runtime(std::make_unique<Engine::ManualClock>()) {
        for (int i = 0; i < Count; ++i) {
            auto& t = runtime.scene().CreateObject("T").AddComponent<Ticker>();
            t.StartRoutine(t.Wait());
            tickers.push_back(&t);
        }
        runtime.Step(0.001); // OnStart for all
    }
    Engine::Runtime runtime;
    std::vector<Engine::Behaviour*> tickers;
};

World& TheWorld() {
    static World world;
    return world;
}

void PlainVirtualLoop(benchmark::State& state) {
    auto& w = TheWorld();
    for (auto _ : state) {
        for (Engine::Behaviour* b : w.tickers)
            b->OnUpdate();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Count);
}

void RuntimeFrame(benchmark::State& state) {
    auto& w = TheWorld();
    // Frames shorter than the fixed step so that the cost is the update and routine passes.
    for (auto _ : state)
        w.runtime.Step(0.0001);
    state.SetItemsProcessed(state.iterations() * Count);
}

BENCHMARK(PlainVirtualLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(RuntimeFrame)->Unit(benchmark::kMicrosecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (auto& r : runs) {
            double perItem = r.GetAdjustedRealTime() / Count;
            if (r.benchmark_name() == "PlainVirtualLoop")
                baseline = perItem;
            if (r.benchmark_name() == "RuntimeFrame")
                frame = perItem;
        }
    }
    double baseline = 0, frame = 0;
};

} // namespace

int main(int argc, char** argv) {
    Engine::Log::SetMinimumLevel(Engine::LogLevel::Warning);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.baseline > 0)
        std::printf("engine_frame: %d behaviours with %d waiting routines: frame cost per behaviour = %.1f x "
                    "a plain virtual call\n",
                    Count, Count, reporter.frame / reporter.baseline);
    benchmark::Shutdown();
    return 0;
}
