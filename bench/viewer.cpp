// The viewer's cost per frame on the pool table during a break, against the same frames headless, measured
// in one run (no pass/fail): the frame with the viewer drawing (scene, labels, the four panels, shown in a
// window) divided by the frame without it, and the viewer's own share in milliseconds. Needs a display:
// `xvfb-run -a build/bench/viewer` (Mesa's software renderer there, so the figures are CPU drawing).
// Each figure: min / median / max of 5 runs; frame latencies of the last run as p50 / p99 / max.
#include "engine/core/files/AssetDatabase.h"
#include "engine/core/files/SceneLoader.h"
#include "engine/core/runtime/Clock.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/support/Errors.h"
#include "engine/core/support/Log.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/viewer/Viewer.h"
#include "pockets/PocketTypes.h"
#include "table_physics/DesktopCue.h"
#include "table_physics/TablePhysicsTypes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Runs = 5;
constexpr int Frames = 240; // 4 s at 60 fps after the break
constexpr int Warmup = 30;

// Per-frame times in milliseconds of a break on the table, with or without a viewer.
std::vector<double> Break(bool withViewer) {
    Engine::Runtime runtime(std::make_unique<Engine::ManualClock>());
    Engine::PhysicsWorld::Install(runtime);
    if (withViewer) {
        Engine::ViewerOptions options;
        options.width = 1280;
        options.height = 720;
        Engine::Viewer& viewer = Engine::Viewer::Install(runtime, options);
        viewer.cue().follow = false;
    }
    Engine::SceneLoader::Instantiate(runtime, *runtime.assets().LoadTemplate("templates/pool_table.json"));
    for (int i = 0; i < Warmup; ++i)
        runtime.Step(1.0 / 60);
    {
        Engine::Runtime::ActiveScope active(runtime);
        runtime.scene().FindObjectOfType<DesktopCue>()->Shoot({0, 0, 1}, 7);
    }
    std::vector<double> times;
    for (int i = 0; i < Frames; ++i) {
        const auto start = Clock::now();
        runtime.Step(1.0 / 60);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return times;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void Print(const char* what, std::vector<double> v, const char* unit) {
    std::sort(v.begin(), v.end());
    std::printf("%-44s min %8.3f  median %8.3f  max %8.3f %s\n", what, v.front(), v[v.size() / 2], v.back(),
                unit);
}

} // namespace

int main() {
    Engine::Log::SetMinimumLevel(Engine::LogLevel::Warning);
    Lumora::RegisterTablePhysicsTypes();
    Lumora::RegisterPocketTypes();
    std::vector<double> ratios, extra, headless, drawn;
    std::vector<double> last;
    try {
        for (int run = 0; run < Runs; ++run) {
            const double plain = Median(Break(false));
            last = Break(true);
            const double viewed = Median(last);
            headless.push_back(plain);
            drawn.push_back(viewed);
            ratios.push_back(viewed / plain);
            extra.push_back(viewed - plain);
        }
    } catch (const Engine::EngineError& e) {
        std::fprintf(stderr, "viewer bench: %s\n", e.what());
        return 1;
    }
    std::printf("pool table break, %d frames at 1280 x 720, panels shown; median frame of each run\n",
                Frames);
    Print("frame headless", headless, "ms");
    Print("frame with the viewer", drawn, "ms");
    Print("ratio viewer / headless", ratios, "x");
    Print("viewer's share of a frame", extra, "ms");
    std::printf("frame with the viewer, last run: p50 %.3f  p99 %.3f  max %.3f ms\n", Percentile(last, 0.5),
                Percentile(last, 0.99), *std::max_element(last.begin(), last.end()));
    return 0;
}
