#include "GameTypes.h"

#include "engine/core/AssetDatabase.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/Preferences.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scenario.h"
#include "engine/core/SceneLoader.h"
#include "engine/math/Mathf.h"

#include <CLI/CLI.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <thread>

namespace {

std::atomic<bool> g_stop{false};
void OnSignal(int) { g_stop = true; }

struct Options {
    std::string scene;
    std::optional<long> frames;
    double fps = 60;
    bool fast = false;
    double timeScale = 1;
    std::optional<double> seconds;
    std::string prefs;
    std::string logLevel = "info";
    std::string scenario;
    std::string assets;
};

} // namespace

int main(int argc, char** argv) {
    Options o;
    CLI::App app{"lumora: runs a game scene headless (no window, no headset).\n"
                 "Frames are paced to --fps in real time, or with --fast run as quickly as the machine allows while\n"
                 "game and real time advance by 1/fps per frame. The run ends after --frames, after --seconds of game\n"
                 "time, when a scenario's quit step runs, or on Ctrl-C; the scene is then closed normally.\n"
                 "Exit codes: 0 success, 1 runtime failure, 2 bad option or bad file."};
    app.add_option("--scene", o.scene, "Scene file to load (JSON, see README)")->required();
    app.add_option("--frames", o.frames, "Stop after this many frames")->check(CLI::NonNegativeNumber);
    app.add_option("--seconds", o.seconds, "Stop after this much game time, in seconds")->check(CLI::NonNegativeNumber);
    app.add_option("--fps", o.fps, "Frames per second (default 60)")->check(CLI::Range(1.0, 10000.0));
    app.add_flag("--fast", o.fast, "Do not wait between frames; time advances 1/fps per frame");
    app.add_option("--time-scale", o.timeScale, "Game time scale (default 1)")->check(CLI::NonNegativeNumber);
    app.add_option("--prefs", o.prefs, "Preference file (default $LUMORA_PREFS or ~/.config/lumora/preferences.json)");
    app.add_option("--log-level", o.logLevel, "Lowest log level shown: info, warning, error (default info)");
    app.add_option("--scenario", o.scenario, "Scenario file: a timeline of calls that drives the run (JSON, see README)");
    app.add_option("--assets", o.assets, "Assets folder (default $LUMORA_ASSETS or the source tree's assets/)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return e.get_exit_code() == 0 ? code : 2;
    }

    Engine::LogLevel level;
    if (!Engine::ParseLogLevel(o.logLevel, level)) {
        std::fprintf(stderr, "lumora: --log-level must be info, warning or error, not '%s'\n", o.logLevel.c_str());
        return 2;
    }
    Engine::Log::SetMinimumLevel(level);

    Lumora::RegisterGameTypes();
    Engine::Preferences prefs(Engine::Preferences::ResolvePath(o.prefs));
    Engine::Preferences::SetCurrent(&prefs);

    Engine::ManualClock* manual = nullptr;
    std::unique_ptr<Engine::Clock> clock;
    if (o.fast) {
        manual = new Engine::ManualClock();
        clock.reset(manual);
    }
    int exitCode = 0;
    long frames = 0;
    {
        Engine::Runtime runtime(std::move(clock));
        if (!o.assets.empty()) runtime.assets().SetRoot(o.assets);
        runtime.time().timeScale = static_cast<float>(o.timeScale);

        std::optional<Engine::Scenario> scenario;
        try {
            if (!o.scenario.empty()) scenario = Engine::Scenario::Load(o.scenario);
            Engine::SceneLoader::LoadScene(runtime, o.scene);
        } catch (const Engine::LoadError& e) {
            std::fprintf(stderr, "lumora: %s\n", e.what());
            return 2;
        }
        Engine::Log::Info("lumora: running {0}", o.scene);

        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
        const auto frameTime = std::chrono::duration<double>(1.0 / o.fps);
        auto next = std::chrono::steady_clock::now();
        try {
            while (!g_stop && !runtime.QuitRequested()) {
                if (o.frames && frames >= *o.frames) break;
                if (o.seconds && runtime.time().time >= *o.seconds) break;
                if (manual) manual->Advance(1.0 / o.fps);
                runtime.Step();
                ++frames;
                if (scenario) scenario->Tick(runtime);
                if (!manual) {
                    next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(frameTime);
                    auto now = std::chrono::steady_clock::now();
                    if (next > now) std::this_thread::sleep_until(next);
                    else next = now; // fell behind: do not try to catch up
                }
            }
        } catch (const std::exception& e) {
            Engine::Log::Error("lumora: {0}", e.what());
            exitCode = 1;
        }
        Engine::Log::Info("lumora: {0} frames, {1} s of game time", frames, Engine::Mathf::FormatFloat(static_cast<float>(runtime.time().time)));
    }
    return exitCode;
}
