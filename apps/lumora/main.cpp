/*
 * Runs one game scene from the command line: reads and checks the options, builds the runtime,
 * loads the scene and steps it until a limit, a scenario or a stop signal ends it. Options are
 * checked before the runtime exists where possible, so a bad one exits with 2 before any scene is
 * loaded. Inside the runtime's block the order matters: broker overrides, physics and the viewer
 * come before the scene, the room and the recording after it. The signal handler and the run share
 * a single atomic flag. Failures while loading exit with 2, failures while running with 1.
 */
#include "GameRecordOptions.h"
#include "GameTypes.h"
#include "SessionOptions.h"
#include "RoomOption.h"
#include "ViewerSession.h"

#include "device_link/MQTTHandler.h"
#include "device_link/NubixManager.h"
#include "device_link/Settings.h"

#include "engine/core/files/AssetDatabase.h"
#include "engine/core/support/Errors.h"
#include "engine/core/support/Log.h"
#include "engine/core/files/Preferences.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/runtime/Scenario.h"
#include "engine/core/runtime/Time.h"
#include "engine/core/files/SceneLoader.h"
#include "engine/math/Mathf.h"
#include "engine/physics/PhysicsWorld.h"
#include "table_physics/BallTrace.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <pthread.h>
#include <signal.h>

namespace {

// Lock-free, so setting it is async-signal-safe; the run stops after the frame under way.
std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// Does nothing but set the flag, which the run reads through RunOptions::stop. The handler stays
// installed, so a second Ctrl-C only stores true again and does not cut the closing of the scene
// short.
void OnSignal(int) {
    g_stop.store(true);
}

// First thing in main: a stop signal that comes while the scene loads then stops the run before its first
// frame, and the scene still closes normally, instead of killing the process. A background job of a script
// inherits SIGINT ignored, and a parent may have blocked both: a stop request is honoured all the same.
void InstallStopHandlers() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    // System calls that a signal interrupts are resumed where the system allows it, so a stop
    // request during loading does not surface as a failed read.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    // Unblocking comes last: a signal already pending is delivered here, and without the handlers
    // in place its default action would kill the process.
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

// Values as the command line gave them, with the defaults for options left out. The optional
// members tell "not given" from an empty or zero value; for the plain broker and room strings,
// empty means not given.
struct Options {
    std::string scene;
    std::optional<long> frames;
    double fps = 60;
    bool fast = false;
    bool steady = false;
    double timeScale = 1;
    std::optional<double> seconds;
    std::string prefs;
    std::string logLevel = "info";
    std::string scenario;
    std::string assets;
    std::string broker;
    // Each overrides the field of every device-link settings asset that it names, when given.
    std::optional<std::string> brokerUser, brokerPasswordFile, brokerPasswordEnv, brokerCa, brokerCert, brokerKey,
        topicRoot, clientId;
    bool brokerTls = false;
    std::string room;
    std::string trace;
};

// "HOST:PORT" or "[v6-address]:PORT"; false with a reason on anything else.
bool ParseBroker(const std::string& text, std::string& host, int& port, std::string& error) {
    // The last colon separates the port, so the colons inside an IPv6 address stay with the host:
    // "[::1]:1883" splits into "[::1]" and "1883".
    size_t colon = text.rfind(':');
    // Refuses text without a colon, without a host (":1883") or without a port ("localhost:").
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        error = "expected HOST:PORT, e.g. 127.0.0.1:1883";
        return false;
    }
    host = text.substr(0, colon);
    // The brackets only set the address apart from the port, so "[::1]" becomes "::1". "[]"
    // becomes empty and is caught by the host test below.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    std::string portText = text.substr(colon + 1);
    // Digits only and at most five of them, so std::stoi can neither throw nor overflow: the
    // largest text that gets through is 99999, which the range test then refuses. Signs such as in
    // "-1" fail here as well.
    if (portText.find_first_not_of("0123456789") != std::string::npos || portText.size() > 5) {
        error = "the port must be a number from 1 to 65535";
        return false;
    }
    port = std::stoi(portText);
    if (port < 1 || port > 65535) {
        error = "the port must be a number from 1 to 65535";
        return false;
    }
    if (host.empty() || host.find_first_of(" /\\") != std::string::npos) {
        error = "the host must be a host name or address";
        return false;
    }
    return true;
}

// The device-link options reach every settings asset through the manager's typed hook.
void ApplyBrokerOptions(const Options& o, const std::string& brokerHost, int brokerPort) {
    // With none of these options given no hook is set, and the assets keep their own values.
    // --broker-tls is a plain flag, so it can switch TLS on but never off.
    const bool any = !o.broker.empty() || o.brokerUser || o.brokerPasswordFile || o.brokerPasswordEnv || o.brokerTls ||
                     o.brokerCa || o.brokerCert || o.brokerKey || o.topicRoot || o.clientId;
    if (!any)
        return;
    // Everything is captured by value, so the hook does not depend on how long main's locals live.
    Nubix::NubixManager::SetSettingsOverride([o, brokerHost, brokerPort](Nubix::Settings& settings) {
        if (!o.broker.empty()) {
            settings.host = brokerHost;
            settings.port = brokerPort;
            Engine::Log::Info("lumora: broker settings {0} overridden with {1}:{2}", settings.path(), brokerHost,
                              brokerPort);
        }
        // An option given with an empty value still overwrites the field; only an absent one
        // leaves the asset's value alone.
        const auto set = [](std::string& field, const std::optional<std::string>& value) {
            if (value)
                field = *value;
        };
        set(settings.username, o.brokerUser);
        // One source of the password: naming one on the command line drops the other from the asset.
        if (o.brokerPasswordFile || o.brokerPasswordEnv) {
            // With only --broker-password-env PW given, passwordFile becomes empty and passwordEnv
            // becomes "PW", whatever the asset held.
            settings.passwordFile = o.brokerPasswordFile.value_or("");
            settings.passwordEnv = o.brokerPasswordEnv.value_or("");
        }
        if (o.brokerTls)
            settings.tls = true;
        set(settings.caFile, o.brokerCa);
        set(settings.certFile, o.brokerCert);
        set(settings.keyFile, o.brokerKey);
        set(settings.topicRoot, o.topicRoot);
        set(settings.clientId, o.clientId);
    });
}

} // namespace

int main(int argc, char** argv) {
    InstallStopHandlers();
    Options o;
    CLI::App app{
        "lumora: runs a game scene headless (no window, no headset).\n"
        "Frames are paced to --fps in real time, or with --fast run as quickly as the machine allows while\n"
        "game and real time advance by 1/fps per frame. The run ends after --frames, after --seconds of "
        "game\n"
        "time, when a scenario's quit step runs, or on Ctrl-C; the scene is then closed normally.\n"
        "Exit codes: 0 success, 1 runtime failure, 2 bad option or bad file."};
    app.add_option("--scene", o.scene, "Scene file to load (JSON, see README)")->required();
    // Left out, the run has no frame limit. Zero is accepted here, though OpenViewer refuses it
    // together with --screenshot.
    app.add_option("--frames", o.frames, "Stop after this many frames")->check(CLI::NonNegativeNumber);
    app.add_option("--seconds", o.seconds, "Stop after this much game time, in seconds")
        ->check(CLI::NonNegativeNumber);
    // The lower bound of 1 keeps the step of 1/fps finite and no longer than one second.
    app.add_option("--fps", o.fps, "Frames per second (default 60)")->check(CLI::Range(1.0, 10000.0));
    app.add_flag("--fast", o.fast, "Do not wait between frames; time advances 1/fps per frame");
    app.add_flag(
        "--steady", o.steady,
        "Paced in real time, but time advances exactly 1/fps per frame: a scenario replays the same");
    // The range is tested by hand after parsing, not by a check here. The default-built TimeState
    // serves only to quote its step limit in the help text.
    app.add_option("--time-scale", o.timeScale,
                   fmt::format("Game time scale, 0 to {0} (default 1); a frame advances game time by at most "
                               "{1} fixed steps, so a scale the machine cannot keep up with slows the game",
                               Engine::Time::MaximumTimeScale, Engine::TimeState{}.maximumStepsPerFrame));
    app.add_option("--prefs", o.prefs,
                   "Preference file (default $LUMORA_PREFS or ~/.config/lumora/preferences.json)");
    app.add_option("--log-level", o.logLevel, "Lowest log level shown: info, warning, error (default info)");
    app.add_option("--scenario", o.scenario,
                   "Scenario file: a timeline of calls that drives the run (JSON, see README)");
    app.add_option("--assets", o.assets,
                   "Assets folder (default $LUMORA_ASSETS or the source tree's assets/)");
    app.add_option("--broker", o.broker,
                   "HOST:PORT of the MQTT broker; overrides every device-link settings asset");
    app.add_option("--broker-user", o.brokerUser, "User name for the broker's login (settings 'username')");
    app.add_option("--broker-password-file", o.brokerPasswordFile,
                   "File holding the broker password (settings 'passwordFile'); the password is never logged");
    app.add_option("--broker-password-env", o.brokerPasswordEnv,
                   "Environment variable holding the broker password (settings 'passwordEnv')");
    app.add_flag("--broker-tls", o.brokerTls, "Connect to the broker over TLS, its certificate and name checked");
    app.add_option("--broker-ca", o.brokerCa, "CA file the broker's certificate is checked against (settings 'caFile')");
    app.add_option("--broker-cert", o.brokerCert, "This client's certificate for TLS (settings 'certFile')");
    app.add_option("--broker-key", o.brokerKey, "The key of --broker-cert (settings 'keyFile')");
    app.add_option("--topic-root", o.topicRoot,
                   "First level of every device topic (settings 'topicRoot', default nubix); one per game on a broker");
    app.add_option("--client-id", o.clientId,
                   "The game's client id at the broker (settings 'clientId', default Kestro_Client); one per game");
    Lumora::SessionOptions session;
    session.AddTo(app);
    app.add_option("--room", o.room, "Room file: the room model in place of the scene's (JSON, see README)");
    app.add_option("--trace", o.trace,
                   "Write every ball's position and velocity after each physics step to this CSV file");
    Lumora::GameRecordOptions gameRecord;
    gameRecord.AddTo(app);
    Lumora::ViewerSessionOptions viewerOptions;
    // The parser keeps a reference to viewerOptions and writes to it during parse, so the struct
    // has to be registered first and stay alive until then.
    Lumora::AddViewerOptions(app, viewerOptions);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help arrives here as a ParseError with exit code 0: exit prints the help and its code
        // is passed on. Real parse errors carry various codes of the library's own, all folded
        // into 2 to match the exit codes listed in the help.
        int code = app.exit(e);
        return e.get_exit_code() == 0 ? code : 2;
    }

    // Written as a negated range so that NaN is refused as well: each comparison with NaN is
    // false, so a test for "below 0 or above the maximum" would let it through.
    if (!(o.timeScale >= 0 && o.timeScale <= Engine::Time::MaximumTimeScale)) {
        std::fprintf(stderr, "lumora: --time-scale must be a number from 0 to %g, not %g\n",
                     static_cast<double>(Engine::Time::MaximumTimeScale), o.timeScale);
        return 2;
    }

    Engine::LogLevel level;
    if (!Engine::ParseLogLevel(o.logLevel, level)) {
        std::fprintf(stderr, "lumora: --log-level must be info, warning or error, not '%s'\n",
                     o.logLevel.c_str());
        return 2;
    }
    Engine::Log::SetMinimumLevel(level);
    // Lines folded in the last second are counted in the log even when the program ends inside that second.
    std::atexit([] { Engine::Log::Flush(); });

    // Recording is set up in two steps: the options are checked here, while a refusal can still
    // exit before a runtime exists, and Attach follows once the scene is loaded.
    if (std::string error;
        !gameRecord.Prepare(app, {o.fps, o.timeScale, o.fast, o.steady}, !o.scenario.empty(), error)) {
        std::fprintf(stderr, "lumora: %s\n", error.c_str());
        return 2;
    }

    // Without --broker these stay empty and 0; ApplyBrokerOptions looks at o.broker before it uses
    // them.
    std::string brokerHost;
    int brokerPort = 0;
    if (!o.broker.empty()) {
        std::string error;
        if (!ParseBroker(o.broker, brokerHost, brokerPort, error)) {
            std::fprintf(stderr, "lumora: --broker '%s': %s\n", o.broker.c_str(), error.c_str());
            return 2;
        }
    }

    Lumora::RegisterGameTypes();
    // Declared outside the runtime's block because SetCurrent is given its address: the
    // preferences are then still alive while the runtime is destroyed and the scene closes.
    Engine::Preferences prefs(Engine::Preferences::ResolvePath(o.prefs));
    Engine::Preferences::SetCurrent(&prefs);

    // Both modes promise a step of exactly 1/fps, about 16.7 ms at the default 60, so they get a
    // clock that is advanced by hand. In the normal paced mode the runtime receives a null
    // pointer.
    std::unique_ptr<Engine::Clock> clock;
    if (o.fast || o.steady)
        clock = std::make_unique<Engine::ManualClock>();
    int exitCode = 0;
    long frames = 0;
    {
        // Lives only to the end of this block, so the scene is closed before main returns its exit
        // code. The early returns below destroy it in the same way.
        Engine::Runtime runtime(std::move(clock));
        if (!o.assets.empty())
            runtime.assets().SetRoot(o.assets);
        // The hook has to be set before LoadScene, so that it is in place for the settings assets
        // the scene brings in.
        ApplyBrokerOptions(o, brokerHost, brokerPort);
        runtime.time().timeScale = static_cast<float>(o.timeScale);
        // Every scene gets real physics, as in the engine the game was written for: colliders without
        // a world would load and silently never touch or trigger anything.
        Engine::PhysicsWorld::Install(runtime);
        // Follows the physics install, so OpenViewer finds a world and adds none. It prints its
        // own error, which is why nothing is printed here.
        if (!Lumora::OpenViewer(runtime, viewerOptions, o.frames))
            return 2;

        // An EngineError in this block counts as a bad option or file and exits with 2, unlike one
        // thrown during the run. The trace and the scenario are in place before the scene loads;
        // the room has to wait until after it, since it replaces the model the scene came with.
        try {
            if (!o.trace.empty())
                BallTrace::Install(runtime, o.trace);
            if (!o.scenario.empty())
                runtime.AddService(std::make_unique<Engine::Scenario>(Engine::Scenario::Load(o.scenario)));
            Engine::SceneLoader::LoadScene(runtime, o.scene);
            if (!o.room.empty())
                Lumora::ApplyRoomOption(runtime, o.room);
            gameRecord.Attach(runtime, o.scene, o.fps, o.timeScale, viewerOptions.window);
        } catch (const Engine::EngineError& e) {
            std::fprintf(stderr, "lumora: %s\n", e.what());
            return 2;
        }
        Engine::Log::Info("lumora: running {0}", o.scene);
        // A failed launch prints its reason and ends the program before the first frame; any()
        // decides whether that counts as a runtime failure (1) or a bad option (2).
        if (std::string error; !session.Launch(runtime, error)) {
            std::fprintf(stderr, "lumora: %s\n", error.c_str());
            return session.any() ? 1 : 2;
        }

        Engine::Runtime::RunOptions run;
        run.fps = o.fps;
        run.fast = o.fast;
        run.steady = o.steady;
        run.frames = o.frames;
        run.seconds = o.seconds;
        // Points at the handler's flag itself, so a signal that came during loading is already
        // visible when the run starts.
        run.stop = &g_stop;
        try {
            const auto result = runtime.Run(run);
            frames = result.frames;
            if (result.reason == Engine::Runtime::StopReason::Stopped)
                Engine::Log::Info("lumora: stopped by a signal");
        } catch (const std::exception& e) {
            // Run gave no result, so the frame count comes from the runtime's own time. Control
            // falls through instead of returning, so the link is still prepared for exit and the
            // summary is logged, with exit code 1. The catch takes std::exception, which is wider
            // than the EngineError handled during loading.
            Engine::Log::Error("lumora: {0}", e.what());
            frames = static_cast<long>(runtime.time().frameCount);
            exitCode = 1;
        }
        // The scene closes below: its link's shutdown then waits for nothing but its quit message.
        Nubix::MQTTHandler::PrepareForProcessExit();
        // Logged inside the block because the game time is read from the runtime, which is gone
        // after it.
        Engine::Log::Info("lumora: {0} frames, {1} s of game time", frames,
                          Engine::Mathf::FormatFloat(static_cast<float>(runtime.time().time)));
    }
    // A run ended by a signal, a limit or a scenario returns 0; only an exception during the run
    // makes this 1.
    return exitCode;
}
