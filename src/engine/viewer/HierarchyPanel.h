#pragma once

#include "engine/viewer/ViewerPanel.h"

namespace Engine {

class SceneObject;

// The scene's objects as a tree in hierarchy order; a click selects one for the inspector. Inactive
// objects are greyed.
class HierarchyPanel : public ViewerPanel {
public:
    const char* Title() const override { return "Hierarchy"; }
    Dock dock() const override { return Dock::Left; }
    float dockShare() const override { return 1.3f; }
    void Draw(Viewer& viewer, Runtime& runtime) override;

private:
    void DrawObject(Viewer& viewer, SceneObject& object);
};

} // namespace Engine
