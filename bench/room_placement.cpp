// Re-shaping a furniture mesh: SimpleResizer::ProcessVertices over a 1 M-vertex mesh (a different rule on
// each axis, all growing, with the pivot off centre) against a plain copy of the same vertex array in the
// same run. Each of the 5 runs measures its own baseline right before the re-shape; the ratios are printed as
// min / median / max over the runs. No pass/fail.
#include "engine/core/objects/Scene.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/support/Log.h"
#include "engine/render/MeshFilter.h"
#include "room_placement/RoomPlacementTypes.h"
#include "room_placement/SimpleResizable.h"
#include "room_placement/SimpleResizer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// This is a count of points per axis, not of gaps, so neighbours lie 1/99 apart and the loops
// below divide by Side - 1.
constexpr int Side = 100; // 100^3 vertices
constexpr int Runs = 5;

using FurnitureSpawner::SimpleResizable;

// Builds the scene once for all the benchmarks. They hold a raw pointer to it, so it has to
// outlive the last run.
struct World {
    World() : runtime(std::make_unique<Engine::ManualClock>()) {
        Lumora::RegisterRoomPlacementTypes();
        std::vector<Engine::Vector3> vertices;
        vertices.reserve(Side * Side * Side);
        // Maps the indices 0..99 onto -0.5..0.5: 0 gives -0.5 and 99 gives 99/99 - 0.5 = 0.5. The
        // float in Side - 1.0f matters, because integer division would give 0 for every index
        // below 99.
        for (int i = 0; i < Side; ++i)
            for (int j = 0; j < Side; ++j)
                for (int k = 0; k < Side; ++k)
                    vertices.push_back(
                        {i / (Side - 1.0f) - 0.5f, j / (Side - 1.0f) - 0.5f, k / (Side - 1.0f) - 0.5f});
        auto mesh = std::make_shared<Engine::Mesh>();
        mesh->SetVertices(std::move(vertices));
        // The bounds derive from the vertices, so this has to follow SetVertices.
        mesh->RecalculateBounds();
        Engine::SceneObject& o = runtime.scene().CreateObject("Couch");
        // The cube's top face is at y = 0.5, so this point sits on it, 0.1 away from the middle in
        // z.
        runtime.scene().CreateObject("Pivot", &o).transform().SetLocalPosition({0, 0.5f, 0.1f});
        o.AddComponent<Engine::MeshFilter>().sharedMesh = mesh;
        resizable = &o.AddComponent<SimpleResizable>();
        // The paddings lie inside the half size of 0.5, so there are vertices on both sides of
        // them: in x, indices 0-9 and 90-99 fall outside -0.4..0.4.
        resizable->ScalingX = SimpleResizable::Method::Adapt;
        resizable->PaddingX = 0.4f;
        resizable->ScalingY = SimpleResizable::Method::AdaptWithAsymmetricalPadding;
        resizable->PaddingY = 0.3f;
        resizable->PaddingYMax = -0.3f;
        resizable->ScalingZ = SimpleResizable::Method::Scale;
    }
    Engine::Runtime runtime;
    // Points at a component that lives in the runtime's scene, so it is valid for as long as the
    // runtime is.
    SimpleResizable* resizable = nullptr;
};

// The timed loop allocates, fills and frees a whole vector per iteration, so the baseline includes
// memory management as well as the copying.
void PlainCopy(benchmark::State& state, World* w) {
    const std::vector<Engine::Vector3>& source = w->resizable->OriginalMesh()->vertices();
    for (auto _ : state) {
        std::vector<Engine::Vector3> copy = source;
        // Nothing reads the copy, so without these two calls the optimiser could drop the work
        // being timed.
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}

void ProcessVertices(benchmark::State& state, World* w) {
    for (auto _ : state) {
        // The mesh is 1 unit wide on each axis, so these sizes come to 2.2, 1.45 and 1.9 times the
        // original.
        auto mesh =
            FurnitureSpawner::SimpleResizer::ProcessVertices(*w->resizable, {2.2f, 0.45f + 1, 0.9f + 1});
        benchmark::DoNotOptimize(mesh->vertices().data());
    }
    state.SetItemsProcessed(state.iterations() * w->resizable->OriginalMesh()->vertexCount());
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // The adjusted time is per iteration, in the unit set at registration (milliseconds here).
        // A later result under the same name replaces the earlier one.
        for (auto& r : runs)
            times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

// Used both to register a benchmark and to find its time afterwards, so the two spellings cannot
// drift apart; run 2 of the copy is "plain_copy/run:2".
std::string Name(const char* what, int run) {
    return std::string(what) + "/run:" + std::to_string(run);
}

} // namespace

int main(int argc, char** argv) {
    Engine::Log::SetMinimumLevel(Engine::LogLevel::Warning);
    benchmark::Initialize(&argc, argv);
    auto world = std::make_unique<World>();
    for (int run = 1; run <= Runs; ++run) {
        // Benchmarks run in registration order by default, which is what puts each baseline next
        // to the re-shape it is compared with.
        benchmark::RegisterBenchmark(Name("plain_copy", run).c_str(), PlainCopy, world.get())
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(Name("process_vertices", run).c_str(), ProcessVertices, world.get())
            ->Unit(benchmark::kMillisecond);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::vector<double> ratios;
    double copyMs = 0, processMs = 0;
    for (int run = 1; run <= Runs; ++run) {
        auto copy = reporter.times.find(Name("plain_copy", run));
        auto process = reporter.times.find(Name("process_vertices", run));
        // A benchmark filter on the command line can leave out either half of a pair; such a run
        // is skipped, and so is a zero baseline, which could not be divided by.
        if (copy == reporter.times.end() || process == reporter.times.end() || copy->second <= 0)
            continue;
        ratios.push_back(process->second / copy->second);
        // Keeps the slowest run of each kind, which is why the output prints these times as upper
        // bounds.
        copyMs = std::max(copyMs, copy->second);
        processMs = std::max(processMs, process->second);
    }
    // With every pair filtered out there is no front or back element to read.
    if (!ratios.empty()) {
        std::sort(ratios.begin(), ratios.end());
        std::printf(
            "room_placement: ProcessVertices over %d vertices as a multiple of a plain copy of the vertex "
            "array, min / median / max of %zu runs: %.2f / %.2f / %.2f x (re-shape <= %.2f ms, copy <= "
            "%.2f ms)\n",
            Side * Side * Side, ratios.size(), ratios.front(), ratios[ratios.size() / 2], ratios.back(),
            processMs, copyMs);
    }
    benchmark::Shutdown();
    world.reset();
    return 0;
}
