#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/reflection/TypeBuilder.h"

#include <string>
#include <vector>

namespace Engine {
class InputField;
class Text;
} // namespace Engine

namespace Networking {

class PlayerLauncher;

// The lobby panel: shows this device's address, pre-fills the server address with the last one a client
// launch succeeded with, and joins as client or hosts. After a successful launch it hides its children and
// the pointing rays for the rest of the run.
class LobbyManager : public Engine::Behaviour {
public:
    static constexpr const char* LastServerUrlPrefKey = "lastServerUrl";

    Engine::Ref<PlayerLauncher> playerLauncher;
    Engine::Ref<Engine::InputField> serverUrlInputField;
    Engine::Ref<Engine::Text> myIpTextField;
    // The controllers' ray interactors: their objects are hidden with the panel.
    std::vector<Engine::Ref<Engine::Behaviour>> rayInteractors;

    void OnStart() override;
    // Saves the preference store.
    void OnDestroy() override;

    // With the input field's text.
    void LaunchClient();
    // The address is trimmed of surrounding white space, otherwise used as typed; stored only when the
    // launch succeeds.
    void LaunchClient(const std::string& serverUrl);
    void LaunchHost();

    bool isUIShown() const { return _isUIShown; }

    static void Describe(Engine::TypeBuilder<LobbyManager>& t);

private:
    void SetIsUIShown(bool shown);

    bool _isUIShown = true;
};

} // namespace Networking
