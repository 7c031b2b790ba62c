// Frames per second of the desktop game: the pool table and the pool room, each with the panels the app
// shows (hierarchy, inspector, log, headset, devices, lobby), in a shown window and in a hidden one, against
// the same frames headless, measured in one process with the cases interleaved round by round. Needs a
// display: `xvfb-run -a build/bench/viewer` (Mesa's software renderer there, so drawing is CPU work).
// Each figure: min / median / max of 5 runs; frame times of the last run as p50 / p99 / max; then where a
// frame's time goes (scene, labels and panels, showing), with the driver waited for after each stage.
// A hidden window's frame never waits for the driver (nothing is shown), so its figure leaves out drawing
// the software renderer had not finished: the shown window's is the one a player sees.
#include "DevicesPanel.h"
#include "GameTypes.h"
#include "LobbyPanel.h"

#include "engine/core/files/AssetDatabase.h"
#include "engine/core/files/SceneLoader.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/runtime/Clock.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/support/Errors.h"
#include "engine/core/support/Log.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/viewer/Viewer.h"
#include "table_physics/DesktopCue.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Runs = 5;
constexpr int Frames = 180; // 3 s at 60 fps, from the break on
constexpr int Settle = 120; // 2 s: the room places the table, the pockets' links settle
constexpr double GoalFps = 60;

struct Case {
    const char* name;
    const char* scene;
    bool viewer;
    bool shown;
};

const Case Cases[] = {
    {"pool table, headless", "pool_table.json", false, false},
    {"pool table, panels, hidden window", "pool_table.json", true, false},
    {"pool table, panels, window", "pool_table.json", true, true},
    {"pool room, headless", "pool_room.json", false, false},
    {"pool room, panels, hidden window", "pool_room.json", true, false},
    {"pool room, panels, window", "pool_room.json", true, true},
};

struct Run {
    std::vector<double> frames;        // ms
    Engine::Viewer::StageTimes stages; // summed over the frames, with timeStages
};

// A break in the scene, with or without the viewer, frame by frame as fast as it draws.
Run Play(const Case& c, bool timeStages) {
    Engine::Runtime runtime(std::make_unique<Engine::ManualClock>());
    Engine::PhysicsWorld::Install(runtime);
    Engine::Viewer* viewer = nullptr;
    if (c.viewer) {
        Engine::ViewerOptions options;
        options.width = 1280;
        options.height = 720;
        options.visible = c.shown;
        options.frameTable = true;
        options.timeStages = timeStages;
        viewer = &Engine::Viewer::Install(runtime, options);
        viewer->cue().follow = false;
        viewer->AddPanel(std::make_unique<Lumora::DevicesPanel>());
        viewer->AddPanel(std::make_unique<Lumora::LobbyPanel>());
    }
    Engine::SceneLoader::LoadScene(runtime, Engine::AssetDatabase::DefaultRoot() / "scenes" / c.scene);
    for (int i = 0; i < Settle; ++i)
        runtime.Step(1.0 / 60);
    {
        Engine::Runtime::ActiveScope active(runtime);
        if (auto* cue = runtime.scene().FindObjectOfType<DesktopCue>())
            cue->Strike(6);
    }
    Run run;
    for (int i = 0; i < Frames; ++i) {
        const auto start = Clock::now();
        runtime.Step(1.0 / 60);
        run.frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (viewer) {
            run.stages.scene += viewer->stageTimes().scene;
            run.stages.overlay += viewer->stageTimes().overlay;
            run.stages.present += viewer->stageTimes().present;
        }
    }
    return run;
}

double Sorted(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

double Fps(const std::vector<double>& frames) {
    double total = 0;
    for (double ms : frames)
        total += ms;
    return 1000.0 * static_cast<double>(frames.size()) / total;
}

struct Options {
    int runs = Runs;
    const char* only = nullptr; // the cases whose name holds this text
    bool Selected(const Case& c) const { return !only || std::strstr(c.name, only); }
};

// The cases interleaved round by round; a case left out keeps no figures.
void Measure(const Options& options, std::vector<std::vector<double>>& fps, std::vector<Run>& last) {
    for (int round = 0; round < options.runs; ++round)
        for (size_t i = 0; i < std::size(Cases); ++i)
            if (options.Selected(Cases[i])) {
                last[i] = Play(Cases[i], false);
                fps[i].push_back(Fps(last[i].frames));
            }
}

void PrintFigures(const Options& options, const std::vector<std::vector<double>>& fps,
                  const std::vector<Run>& last) {
    std::printf("a break, %d frames at 1280 x 720 after %d to settle; %d runs, the cases interleaved\n",
                Frames, Settle, options.runs);
    std::printf("%-36s %28s %12s %30s\n", "", "fps min / median / max", "vs headless",
                "frame ms p50 / p99 / max (last)");
    for (size_t i = 0; i < std::size(Cases); ++i) {
        if (fps[i].empty())
            continue;
        const double median = Sorted(fps[i], 0.5);
        const std::vector<double>& headless = fps[i < 3 ? 0 : 3];
        const std::vector<double>& f = last[i].frames;
        std::printf("%-36s %8.1f / %8.1f / %8.1f %11.2fx %9.2f / %7.2f / %7.2f\n", Cases[i].name,
                    Sorted(fps[i], 0), median, Sorted(fps[i], 1),
                    headless.empty() ? 0.0 : Sorted(headless, 0.5) / median, Sorted(f, 0.5), Sorted(f, 0.99),
                    Sorted(f, 1));
    }
    if (!fps[5].empty()) {
        const double room = Sorted(fps[5], 0.5);
        std::printf("goal: pool room, panels, window >= %.0f fps: median %.1f fps, %s\n", GoalFps, room,
                    room >= GoalFps ? "met" : "NOT met");
    }
    std::printf("(a hidden window never waits for the driver: its frames leave out unfinished drawing)\n");
}

// Where the time goes, once per drawn case.
void PrintStages(const Options& options) {
    std::printf("\nms per frame by stage (the driver waited for after each; one run):\n");
    std::printf("%-36s %8s %8s %8s\n", "", "scene", "overlay", "present");
    for (const Case& c : Cases) {
        if (!c.viewer || !options.Selected(c))
            continue;
        const Run run = Play(c, true);
        std::printf("%-36s %8.2f %8.2f %8.2f\n", c.name, run.stages.scene / Frames,
                    run.stages.overlay / Frames, run.stages.present / Frames);
    }
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            options.runs = 1;
        } else if (std::strcmp(argv[i], "--case") == 0 && i + 1 < argc) {
            options.only = argv[++i];
        } else {
            std::printf(
                "usage: viewer [--quick] [--case TEXT]\n  frames per second of the desktop game (needs a "
                "display)\n  --quick      one run instead of %d, for a first look\n  --case TEXT  only the "
                "cases whose name holds TEXT (\"room\", \"window\"), for a profiler\n",
                Runs);
            return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
        }
    }
    Engine::Log::SetMinimumLevel(Engine::LogLevel::Error);
    Lumora::RegisterGameTypes();
    std::vector<std::vector<double>> fps(std::size(Cases));
    std::vector<Run> last(std::size(Cases));
    try {
        Measure(options, fps, last);
        PrintFigures(options, fps, last);
        PrintStages(options);
    } catch (const Engine::EngineError& e) {
        std::fprintf(stderr, "viewer bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
