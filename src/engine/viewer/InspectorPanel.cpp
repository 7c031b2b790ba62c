/*
 * Draws the selected object each frame and writes edits straight back to it. The pose and flags go
 * through the object's own setters, while component fields make a round trip as JSON: read from
 * the type registry, offered to EditValue for a widget that suits the JSON kind, and set again
 * only when the user changed them. An exception from a read, a write or a method button is kept in
 * _error, which stays on show until a later field edit or button call succeeds.
 */
#include "engine/viewer/InspectorPanel.h"

#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/objects/Transform.h"
#include "engine/core/reflection/TypeInfo.h"
#include "engine/core/reflection/TypeRegistry.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/viewer/Viewer.h"

#include <imgui.h>
#include <imgui_stdlib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>

namespace Engine {

void InspectorPanel::Draw(Viewer& viewer, Runtime& runtime) {
    // The selection outlives a single frame, so it may be empty by now or belong to a scene other
    // than the one running.
    SceneObject* object = viewer.selection().Get();
    if (!object || &object->scene() != &runtime.scene()) {
        ImGui::TextDisabled("Select an object in the hierarchy.");
        return;
    }
    ImGui::Text("%s", object->Path().c_str());
    bool active = object->activeSelf();
    if (ImGui::Checkbox("Active", &active))
        object->SetActive(active);
    ImGui::SameLine();
    ImGui::TextDisabled("tag %s, layer %d", object->tag().c_str(), object->layer());

    Transform& t = object->transform();
    if (ImGui::CollapsingHeader("Transform", ImGuiTreeNodeFlags_DefaultOpen)) {
        Vector3 p = t.localPosition(), e = t.localEulerAngles(), s = t.localScale();
        // The widget edits three consecutive floats from p.x on, so this relies on Vector3 storing
        // x, y and z side by side.
        if (ImGui::DragFloat3("Position", &p.x, 0.005f))
            t.SetLocalPosition(p);
        if (ImGui::DragFloat3("Rotation", &e.x, 0.5f))
            t.SetLocalEulerAngles(e);
        if (ImGui::DragFloat3("Scale", &s.x, 0.005f))
            t.SetLocalScale(s);
    }
    for (const auto& component : object->components())
        DrawComponent(*component);
    if (!_error.empty()) {
        ImGui::Separator();
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 0.45f, 0.4f, 1));
        ImGui::TextWrapped("%s", _error.c_str());
        ImGui::PopStyleColor();
    }
}

void InspectorPanel::DrawComponent(Component& component) {
    const TypeInfo* type = component.GetTypeInfo();
    // Two components of the same type share a title, so the address keeps their widget IDs, and
    // with them their open state, apart.
    ImGui::PushID(&component);
    const std::string title = type ? type->name : "(unregistered component)";
    if (ImGui::CollapsingHeader(title.c_str(), ImGuiTreeNodeFlags_DefaultOpen)) {
        if (auto* behaviour = dynamic_cast<Behaviour*>(&component)) {
            bool enabled = behaviour->enabled();
            if (ImGui::Checkbox("Enabled", &enabled))
                behaviour->SetEnabled(enabled);
        }
        if (type) {
            DrawFields(component, *type, title);
            DrawMethodButtons(component, *type, title);
        }
    }
    ImGui::PopID();
}

void InspectorPanel::DrawFields(Component& component, const TypeInfo& type, const std::string& title) {
    // Names in a column of their own, as wide as the longest: a widget's label after it gets cut off.
    float labelWidth = 0;
    for (const FieldInfo& field : type.fields)
        labelWidth = std::max(labelWidth, ImGui::CalcTextSize(field.name.c_str()).x);
    labelWidth += ImGui::GetStyle().ItemSpacing.x * 2;
    for (const FieldInfo& field : type.fields) {
        // Each value widget below is labelled "##value"; the field's name on the ID stack tells
        // them apart.
        ImGui::PushID(field.name.c_str());
        if (!field.header.empty()) {
            ImGui::Spacing();
            ImGui::TextColored(ImVec4(0.65f, 0.8f, 1, 1), "%s", field.header.c_str());
            ImGui::Separator();
        }
        const float start = ImGui::GetCursorPosX();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(field.name.c_str());
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s (%s)", field.name.c_str(), field.typeName.c_str());
        ImGui::SameLine(start + labelWidth);
        ImGui::SetNextItemWidth(-1);
        // The try sits inside the PushID and PopID pair, so a field that throws leaves the ID
        // stack balanced and the remaining fields are still drawn.
        try {
            Json value = TypeRegistry::GetField(component, field.name);
            if (EditValue("##value", field.typeName, value)) {
                TypeRegistry::SetField(component, field.name, value);
                _error.clear();
            }
        } catch (const std::exception& e) {
            _error = title + "." + field.name + ": " + e.what();
        }
        ImGui::PopID();
    }
}

// Operations without arguments, called by name like a scene's event binding: the LED ring test panel's
// actions, a lobby's join and host.
void InspectorPanel::DrawMethodButtons(Component& component, const TypeInfo& type, const std::string& title) {
    bool first = true;
    for (const MethodInfo& method : type.methods) {
        if (method.arity() != 0)
            continue;
        // GetWindowContentRegionMax is relative to the window and GetItemRectMax is in screen
        // coordinates, hence the added window position. The next button joins the line when more
        // than 120 pixels are left for it: with right at 400, a last button ending at 250 lets it
        // in, one ending at 290 does not.
        const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
        if (!first && ImGui::GetItemRectMax().x + 120 < right)
            ImGui::SameLine();
        first = false;
        if (ImGui::SmallButton(method.name.c_str())) {
            try {
                TypeRegistry::CallMethod(component, method.name, Json::array());
                _error.clear();
            } catch (const std::exception& e) {
                _error = title + "." + method.name + "(): " + e.what();
            }
        }
    }
}

bool InspectorPanel::EditValue(const char* label, const std::string& typeName, Json& value) {
    if (value.is_boolean()) {
        bool b = value.get<bool>();
        if (!ImGui::Checkbox(label, &b))
            return false;
        value = b;
        return true;
    }
    // Must come before the is_number test, which is true for integers too and would turn them into
    // floats.
    if (value.is_number_integer()) {
        int i = value.get<int>();
        if (!ImGui::InputInt(label, &i))
            return false;
        value = i;
        return true;
    }
    if (value.is_number()) {
        float f = value.get<float>();
        if (!ImGui::DragFloat(label, &f, 0.01f, 0, 0, "%.4g"))
            return false;
        value = f;
        return true;
    }
    if (value.is_string()) {
        std::string text = value.get<std::string>();
        // With EnterReturnsTrue the text counts as changed only on Enter, so SetField does not run
        // for each keystroke.
        if (!ImGui::InputText(label, &text, ImGuiInputTextFlags_EnterReturnsTrue))
            return false;
        value = text;
        return true;
    }
    const bool numbers = value.is_array() && value.size() >= 2 && value.size() <= 4 &&
                         std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_number(); });
    if (numbers) {
        // Only the first value.size() entries are filled and written back; a shorter value leaves
        // the rest at these defaults.
        float v[4] = {0, 0, 0, 1};
        for (size_t i = 0; i < value.size(); ++i)
            v[i] = value[i].get<float>();
        bool changed = false;
        if (typeName == "Color")
            changed = value.size() == 4 ? ImGui::ColorEdit4(label, v) : ImGui::ColorEdit3(label, v);
        else if (value.size() == 2)
            changed = ImGui::DragFloat2(label, v, 0.005f);
        else if (value.size() == 3)
            changed = ImGui::DragFloat3(label, v, 0.005f);
        else
            changed = ImGui::DragFloat4(label, v, 0.005f);
        if (!changed)
            return false;
        // The entries come back as floats, even those that were integers before.
        for (size_t i = 0; i < value.size(); ++i)
            value[i] = v[i];
        return true;
    }
    const std::string text = value.is_null() ? std::string("none") : value.dump();
    // The precision limits the line to 200 bytes, and the ellipsis appears only when something was
    // cut.
    ImGui::TextDisabled("%.200s%s", text.c_str(), text.size() > 200 ? "…" : "");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s (%s)", typeName.c_str(), text.size() > 200 ? text.substr(0, 2000).c_str() : "");
    return false;
}

} // namespace Engine
