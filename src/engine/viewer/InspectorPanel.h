#pragma once

#include "engine/viewer/ViewerPanel.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace Engine {

class Component;
struct TypeInfo;

// The selected object: name, active flag, local pose, and each component with its serialised fields.
// Fields are read and written through the type registry (TypeRegistry::GetField / SetField), so an edit
// takes the path a scene file's value takes and the behaviour's OnSettingChanged runs. Values the panel
// has no widget for (references, lists of records, event bindings) are shown as JSON. Each registered
// operation without arguments is a button.
class InspectorPanel : public ViewerPanel {
public:
    const char* Title() const override { return "Inspector"; }
    float dockShare() const override { return 1.5f; }
    void Draw(Viewer& viewer, Runtime& runtime) override;

private:
    void DrawComponent(Component& component);
    void DrawFields(Component& component, const TypeInfo& type, const std::string& title);
    void DrawMethodButtons(Component& component, const TypeInfo& type, const std::string& title);
    // Shows one field's value; returns true with `value` changed when the user edited it.
    bool EditValue(const char* label, const std::string& typeName, nlohmann::json& value);

    std::string _error;
};

} // namespace Engine
