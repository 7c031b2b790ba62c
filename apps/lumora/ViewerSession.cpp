/*
 * Adds the window and screenshot options to the command line and, once they are parsed, opens a
 * viewer with the game's panels on a runtime. AddViewerOptions binds the parser to the caller's
 * struct, so parsing fills it and OpenViewer reads it afterwards. A true result means that the run
 * may go on, whether or not a viewer was asked for.
 */
#include "ViewerSession.h"

#include "engine/core/runtime/Runtime.h"
#include "engine/physics/PhysicsWorld.h"

#if LUMORA_HAS_VIEWER
#include "DevicesPanel.h"
#include "EightBallPanel.h"
#include "LobbyPanel.h"
#include "engine/core/support/Errors.h"
#include "engine/viewer/Viewer.h"
#endif

#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>

namespace Lumora {

void AddViewerOptions(CLI::App& app, ViewerSessionOptions& options) {
    app.add_flag("--window", options.window,
                 "Open the desktop viewer: the scene drawn from a desktop camera, with panels (see README)");
    app.add_option(
        "--screenshot", options.screenshot,
        "Write the last frame (--frames N) as a PNG to this file; without --window in a hidden window");
    app.add_option(
        "--window-size",
        [&options](const CLI::results_t& r) {
            // Both numbers must convert and be at least 64: 800x600 passes, while 800 alone yields
            // one number and 32x600 is too narrow, so both are refused.
            return std::sscanf(r[0].c_str(), "%dx%d", &options.width, &options.height) == 2 &&
                   options.width >= 64 && options.height >= 64;
        },
        "Window size in pixels, WIDTHxHEIGHT (default 1280x720)");
}

bool OpenViewer(Engine::Runtime& runtime, const ViewerSessionOptions& options, std::optional<long> frames) {
    if (!options.window && options.screenshot.empty())
        return true;
    // The frame number is dereferenced further down on the strength of this test. --frames 0 is
    // refused too, since it leaves no frame to write.
    if (!options.screenshot.empty() && (!frames || *frames < 1)) {
        std::fprintf(stderr, "lumora: --screenshot needs --frames N (N >= 1): the frame to write\n");
        return false;
    }
#if LUMORA_HAS_VIEWER
    Engine::ViewerOptions viewer;
    viewer.width = options.width;
    viewer.height = options.height;
    viewer.visible = options.window;
    viewer.panels = options.window;
    viewer.frameTable = true; // a player's view of the table, wherever the scene or its room puts it
    if (!options.screenshot.empty()) {
        viewer.screenshotPath = options.screenshot;
        viewer.screenshotFrame = *frames;
    }
    try {
        // main installs a world before it calls this function, so the test keeps a second one from
        // being added.
        if (!Engine::PhysicsWorld::Of(runtime))
            Engine::PhysicsWorld::Install(runtime);
        Engine::Viewer& installed = Engine::Viewer::Install(runtime, viewer);
        installed.AddPanel(std::make_unique<DevicesPanel>());
        installed.AddPanel(std::make_unique<LobbyPanel>());
        installed.AddPanel(std::make_unique<EightBallPanel>(installed, runtime));
    } catch (const Engine::EngineError& e) {
        std::fprintf(stderr, "lumora: %s\n", e.what());
        return false;
    }
    return true;
#else
    (void)runtime;
    std::fprintf(stderr, "lumora: this build has no viewer (configure with -DLUMORA_BUILD_VIEWER=ON)\n");
    return false;
#endif
}

} // namespace Lumora
