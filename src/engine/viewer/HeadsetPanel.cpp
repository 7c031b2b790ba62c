/*
 * Draws the headset's state and each controller's haptic impulses as text, reading them anew on
 * each draw and keeping nothing itself. The two buttons act on the headset in the middle of the
 * draw, after its state line, so that line shows the change on the next draw.
 */
#include "engine/viewer/HeadsetPanel.h"

#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/xr/headset/XRHeadset.h"
#include "engine/xr/interaction/ActionBasedController.h"

#include <imgui.h>

#include <algorithm>

namespace Engine {

void HeadsetPanel::Draw(Viewer&, Runtime& runtime) {
    // Find gives null when the run has no headset, and the controllers are still listed then.
    if (XRHeadset* headset = XRHeadset::Find(runtime)) {
        ImGui::Text("headset %s, type %d, %s", headset->isPresent() ? "present" : "absent",
                    headset->headsetType(), headset->isMounted() ? "worn" : "not worn");
        if (ImGui::Button("Mount"))
            headset->Mount();
        ImGui::SameLine();
        if (ImGui::Button("Unmount"))
            headset->Unmount();
    } else {
        ImGui::TextDisabled("No headset in this run (a desktop).");
    }
    ImGui::Separator();
    // Unscaled time is the clock the impulses are asked against, so pausing or slowing the game's
    // time does not stretch a vibration.
    const double now = runtime.time().unscaledTime;
    const auto controllers = runtime.scene().FindObjectsOfType<ActionBasedController>();
    if (controllers.empty())
        ImGui::TextDisabled("No controllers in the scene.");
    for (const ActionBasedController* controller : controllers) {
        ImGui::PushID(controller);
        const auto active = controller->ActiveImpulse(now);
        // The cast makes the argument match %llu whatever integer type the count has.
        ImGui::Text("%s: %llu impulses", controller->sceneObject().Path().c_str(),
                    static_cast<unsigned long long>(controller->hapticImpulseCount()));
        if (active) {
            ImGui::SameLine();
            ImGui::TextColored(ImVec4(1, 0.8f, 0.3f, 1), "vibrating %.2f for %.2f s",
                               static_cast<double>(active->amplitude), static_cast<double>(active->duration));
        }
        const auto& impulses = controller->hapticImpulses();
        const size_t shown = std::min<size_t>(impulses.size(), 5);
        // Shows the newest five, oldest of them first: with 8 impulses shown is 5 and i runs from
        // 3 to 7. With none, shown is 0 and the loop does not run, so the unsigned subtraction
        // cannot wrap.
        for (size_t i = impulses.size() - shown; i < impulses.size(); ++i)
            ImGui::TextDisabled("  at %.2f s: amplitude %.2f, %.2f s", impulses[i].startTime,
                                static_cast<double>(impulses[i].amplitude),
                                static_cast<double>(impulses[i].duration));
        ImGui::PopID();
    }
}

} // namespace Engine
