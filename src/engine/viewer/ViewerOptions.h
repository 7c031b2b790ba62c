#pragma once

#include <string>

namespace Engine {

// How a Viewer opens its window and what it does on its own.
struct ViewerOptions {
    int width = 1280;
    int height = 720;
    std::string title = "Lumora";
    // False: the window is never shown (screenshots, tests); drawing and reading pixels work the same.
    bool visible = true;
    // The Dear ImGui panels (hierarchy, inspector, log and those added with AddPanel); Tab toggles them.
    bool panels = true;
    // Vertical field of view of the desktop camera, in degrees.
    float fieldOfView = 60;
    // When set, the frame whose frame count (Time::frameCount, 1 for the first) equals screenshotFrame is
    // written there as a PNG once it is drawn.
    std::string screenshotPath;
    long screenshotFrame = 0;
};

} // namespace Engine
