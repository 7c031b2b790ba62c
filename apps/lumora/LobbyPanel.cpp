/*
 * Draws the scene's lobby as a small form that works directly on the LobbyManager. The manager is
 * looked up every frame and the panel keeps no state, so edits and button presses go straight to
 * the lobby's own field and launch methods.
 */
#include "LobbyPanel.h"

#include "engine/core/objects/Scene.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"
#include "shared_session/LobbyManager.h"

#include <imgui.h>
#include <imgui_stdlib.h>

namespace Lumora {

void LobbyPanel::Draw(Engine::Viewer&, Engine::Runtime& runtime) {
    Networking::LobbyManager* lobby = runtime.scene().FindObjectOfType<Networking::LobbyManager>(true);
    if (!lobby) {
        // Wrapped: the panel's column is narrower than the sentence.
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
        ImGui::TextWrapped("No lobby in this scene (lumora --host / --client start a session without one).");
        ImGui::PopStyleColor();
        return;
    }
    // The label and the address field are optional references, so each is tested and a note in
    // brackets stands in when it is missing.
    ImGui::TextUnformatted(lobby->myIpTextField ? lobby->myIpTextField->text.c_str() : "(no address label)");
    // The string overload edits the field's text in place and resizes it as needed, so Join needs
    // no copying step first.
    if (Engine::InputField* field = lobby->serverUrlInputField.Get())
        ImGui::InputTextWithHint("Server address", field->placeholder.c_str(), &field->text);
    else
        ImGui::TextDisabled("(no server address field)");
    if (ImGui::Button("Join"))
        lobby->LaunchClient();
    ImGui::SameLine();
    if (ImGui::Button("Host"))
        lobby->LaunchHost();
    ImGui::SameLine();
    ImGui::TextDisabled("%s", lobby->isUIShown() ? "panel shown" : "launched: panel hidden");
}

} // namespace Lumora
