#pragma once

#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace Engine {
class Runtime;
}

namespace Lumora {

// The app's window options: --window opens the viewer, --screenshot FILE writes frame --frames as a PNG
// (in a hidden window when --window is not given).
struct ViewerSessionOptions {
    bool window = false;
    std::string screenshot;
    int width = 1280;
    int height = 720;
};

void AddViewerOptions(CLI::App& app, ViewerSessionOptions& options);

// Opens the viewer on `runtime` when the options ask for it, with the game's panels and a physics world
// (installed here when the runtime has none, so the table plays). Call before the scene loads. Returns
// false, with the error printed, when the options cannot be met (no display, no --frames for a
// screenshot, a build without the viewer); the app then exits with 2.
bool OpenViewer(Engine::Runtime& runtime, const ViewerSessionOptions& options, std::optional<long> frames);

} // namespace Lumora
