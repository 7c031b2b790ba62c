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
    // Keep the camera where a player stands at the scene's pool table (TableFraming), following the table
    // while a room places it, until the camera is flown or turned by hand; F frames the table again.
    bool frameTable = false;
    // Waits for the driver after each drawing stage, so that Viewer::stageTimes() tells where a frame's time
    // goes (the benchmark); costs the overlap of drawing with the next frame.
    bool timeStages = false;
    // Vertical field of view of the desktop camera, in degrees.
    float fieldOfView = 60;
    // When set, the frame whose frame count (Time::frameCount, 1 for the first) equals screenshotFrame is
    // written there as a PNG once it is drawn.
    std::string screenshotPath;
    long screenshotFrame = 0;
};

} // namespace Engine
