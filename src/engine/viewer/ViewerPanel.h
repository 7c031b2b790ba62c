#pragma once

namespace Engine {

class Runtime;
class Viewer;

// One Dear ImGui panel of the viewer. The viewer opens a window titled Title() and calls Draw inside it,
// once per frame while the panel is open, in the Present slot (the runtime is active: behaviours may be
// called and fields set). Game code adds its panels from the app (Viewer::AddPanel), so the engine needs
// no knowledge of it; Draw uses the ImGui API directly (imgui.h).
class ViewerPanel {
public:
    virtual ~ViewerPanel() = default;
    virtual const char* Title() const = 0;
    virtual void Draw(Viewer& viewer, Runtime& runtime) = 0;

    // Where the viewer's layout puts the panel when the window opens or changes size: a column at the left
    // or the right edge (stacked in the order added, each getting `dockShare` of the column's height) or
    // the strip along the bottom between them.
    enum class Dock { Left, Right, Bottom };
    virtual Dock dock() const { return Dock::Right; }
    virtual float dockShare() const { return 1; }

    bool open = true;
};

} // namespace Engine
