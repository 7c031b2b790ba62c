/*
 * Drives the lobby's client and host launches through the PlayerLauncher. A client address is
 * trimmed, handed to the launcher and, once the launch succeeds, stored as a preference, which
 * OnStart reads back into the input field. Both launch paths hide the lobby only on success, so a
 * failed attempt leaves it open for another try.
 */
#include "shared_session/LobbyManager.h"

#include "engine/core/files/Preferences.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/support/Errors.h"
#include "engine/core/support/Log.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"
#include "shared_session/NetworkingUtils.h"
#include "shared_session/PlayerLauncher.h"

namespace Networking {

namespace {

// Cuts blanks from both ends and keeps those inside. For " abc\n" first is 1 and last is 3, so
// substr(1, 3) gives "abc". Text made up only of blanks returns early as an empty string, because
// there is no first position to count from.
std::string Trimmed(const std::string& text) {
    const char* blanks = " \t\n\r\f\v";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

} // namespace

void LobbyManager::Describe(Engine::TypeBuilder<LobbyManager>& t) {
    t.Name("Networking.LobbyManager");
    t.Field("playerLauncher", &LobbyManager::playerLauncher);
    t.Field("serverUrlInputField", &LobbyManager::serverUrlInputField);
    t.Field("myIpTextField", &LobbyManager::myIpTextField);
    t.Field("rayInteractors", &LobbyManager::rayInteractors);
    // LaunchClient is overloaded, so the cast is needed to select the form without arguments.
    t.Method("LaunchClient", static_cast<void (LobbyManager::*)()>(&LobbyManager::LaunchClient));
    // The registry calls by name; the one-argument form has a name of its own.
    t.Method("LaunchClientTo",
             static_cast<void (LobbyManager::*)(const std::string&)>(&LobbyManager::LaunchClient));
    t.Method("LaunchHost", &LobbyManager::LaunchHost);
}

void LobbyManager::OnStart() {
    if (serverUrlInputField)
        serverUrlInputField->text = Engine::Preferences::Current().GetString(LastServerUrlPrefKey);
    // Without an IPv4 address the label stays empty. Logged rather than raised: a lifecycle step that
    // raises leaves its behaviour broken, and the lobby must still launch and save the preference.
    try {
        std::string ip = Utils::NetworkingUtils::GetLocalIPAddress();
        if (myIpTextField)
            myIpTextField->text = "My IP: " + ip;
    } catch (const Engine::EngineError& e) {
        Engine::Log::Error("LobbyManager on '{0}': {1}", sceneObject().Path(), e.what());
    }
}

void LobbyManager::OnDestroy() {
    Engine::Preferences::Current().Save();
}

void LobbyManager::LaunchClient() {
    // Without an input field the launch still goes ahead, with an empty address.
    LaunchClient(serverUrlInputField ? serverUrlInputField->text : std::string());
}

void LobbyManager::LaunchClient(const std::string& serverUrl) {
    if (!playerLauncher) {
        Engine::Log::Error("LobbyManager on '{0}': no playerLauncher set; point it at the PlayerLauncher",
                           sceneObject().Path());
        return;
    }
    std::string address = Trimmed(serverUrl);
    // Handed over before the launch, so the launcher already holds the address when it starts the
    // client.
    playerLauncher->SetServerUrl(address);
    if (!playerLauncher->LaunchPlayerAs(StartType::Client))
        return;
    // Reached only after a successful launch, so a failed address does not replace the remembered
    // one. The trimmed form is stored.
    Engine::Preferences::Current().SetString(LastServerUrlPrefKey, address);
    SetIsUIShown(false);
}

void LobbyManager::LaunchHost() {
    if (!playerLauncher) {
        Engine::Log::Error("LobbyManager on '{0}': no playerLauncher set; point it at the PlayerLauncher",
                           sceneObject().Path());
        return;
    }
    // Hosting takes no address, so the remembered one is left alone.
    if (playerLauncher->LaunchPlayerAs(StartType::Host))
        SetIsUIShown(false);
}

void LobbyManager::SetIsUIShown(bool shown) {
    _isUIShown = shown;
    // Switches the children instead of this object, which leaves the manager's own object as it
    // is. The ray interactors are listed separately and follow the same state.
    for (Engine::SceneObject* child : sceneObject().children())
        child->SetActive(shown);
    for (auto& ray : rayInteractors)
        if (ray)
            ray->sceneObject().SetActive(shown);
}

} // namespace Networking
