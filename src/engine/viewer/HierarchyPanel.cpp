/*
 * Draws the scene as a tree by recursion from each root, and passes a click on a row to the viewer
 * as the new selection. Nothing is stored here: the selection belongs to the viewer, and ImGui
 * remembers which nodes are open.
 */
#include "engine/viewer/HierarchyPanel.h"

#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/viewer/Viewer.h"

#include <imgui.h>

namespace Engine {

void HierarchyPanel::Draw(Viewer& viewer, Runtime& runtime) {
    for (SceneObject* root : runtime.scene().roots())
        DrawObject(viewer, *root);
}

void HierarchyPanel::DrawObject(Viewer& viewer, SceneObject& object) {
    ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_OpenOnArrow | ImGuiTreeNodeFlags_SpanAvailWidth;
    if (object.childCount() == 0)
        flags |= ImGuiTreeNodeFlags_Leaf;
    if (viewer.selection().Get() == &object)
        flags |= ImGuiTreeNodeFlags_Selected;
    if (!object.activeInHierarchy())
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
    // The object's address is the node's ID, so objects with equal names open and close
    // separately.
    const bool expanded = ImGui::TreeNodeEx(static_cast<void*>(&object), flags, "%s", object.name().c_str());
    if (!object.activeInHierarchy())
        ImGui::PopStyleColor();
    // Must come before the children are drawn, since it asks about the last item. A click that
    // opens or closes the node does not select it.
    if (ImGui::IsItemClicked() && !ImGui::IsItemToggledOpen())
        viewer.Select(&object);
    if (expanded) {
        for (size_t i = 0; i < object.childCount(); ++i)
            DrawObject(viewer, object.GetChild(i));
        // Needed for each node that reported open, which includes leaves.
        ImGui::TreePop();
    }
}

} // namespace Engine
