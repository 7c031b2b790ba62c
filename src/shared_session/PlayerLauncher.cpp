/*
 * Starts the local peer as server, host or client and stops it again. Launches, shutdowns and
 * address changes first fetch the manager and transport from the launcher's own object, and go no
 * further when one is missing; OnStart throws instead. The automatic choice of role compares the
 * address read in OnStart with this device's own.
 */
#include "shared_session/PlayerLauncher.h"

#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/support/Errors.h"
#include "engine/core/support/Log.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/UdpTransport.h"
#include "shared_session/NetworkingUtils.h"

namespace Networking {

std::string StartTypeName(StartType type) {
    switch (type) {
    case StartType::Server:
        return "Server";
    case StartType::Host:
        return "Host";
    case StartType::Client:
        return "Client";
    }
    // Reached for a number cast to the enum that names none of the three: 7 gives "7".
    return std::to_string(static_cast<int32_t>(type));
}

void PlayerLauncher::Describe(Engine::TypeBuilder<PlayerLauncher>& t) {
    t.Name("Networking.PlayerLauncher");
    t.Field("editorStartType", &PlayerLauncher::editorStartType);
    t.Field("nonEditorStartType", &PlayerLauncher::nonEditorStartType);
    t.Field("automaticallyLaunch", &PlayerLauncher::automaticallyLaunch);
    t.Method("LaunchPlayerAs", &PlayerLauncher::LaunchPlayerAs);
    t.Method("Shutdown", &PlayerLauncher::Shutdown);
    t.Method("SetServerUrl", &PlayerLauncher::SetServerUrl);
}

// Looks up only what is not held yet, so later calls cost two checks. With `raise` a missing
// component throws; without it the error is logged and the result is false. The manager comes
// first, so when both are missing only the manager is named.
bool PlayerLauncher::TakeComponents(bool raise) {
    if (!_networkManager)
        _networkManager = GetComponent<Engine::NetworkManager>();
    if (!_networkManager) {
        std::string what = "PlayerLauncher on '" + sceneObject().Path() +
                           "': the NetworkManager component is missing; add an Engine.NetworkManager to it";
        if (raise)
            throw Engine::MissingComponentError(what);
        Engine::Log::Error("{0}", what);
        return false;
    }
    if (!_transport)
        _transport = GetComponent<Engine::UdpTransport>();
    if (!_transport) {
        std::string what = "PlayerLauncher on '" + sceneObject().Path() +
                           "': the UdpTransport component is missing; add an Engine.UdpTransport to it";
        if (raise)
            throw Engine::MissingComponentError(what);
        Engine::Log::Error("{0}", what);
        return false;
    }
    return true;
}

Engine::NetworkManager* PlayerLauncher::networkManager() {
    TakeComponents(false);
    return _networkManager;
}

Engine::UdpTransport* PlayerLauncher::transport() {
    TakeComponents(false);
    return _transport;
}

void PlayerLauncher::OnStart() {
    TakeComponents(true);
    // Read once: a later SetServerUrl changes the transport but not this copy, which LaunchPlayer
    // goes on comparing.
    _hostIP = _transport->address();
    if (automaticallyLaunch)
        LaunchPlayer();
}

void PlayerLauncher::LaunchPlayer() {
    // The empty test comes first, so without a configured address the local lookup, which can
    // throw, does not run. The comparison is on text: a host name that stands for this device does
    // not match its dotted address.
    if (!_hostIP.empty() && _hostIP == Utils::NetworkingUtils::GetLocalIPAddress()) {
        LaunchPlayerAs(StartType::Host);
        return;
    }
    LaunchPlayerAs(RunningInEditor() ? editorStartType : nonEditorStartType);
}

bool PlayerLauncher::LaunchPlayerAs(StartType startType) {
    if (!TakeComponents(false))
        return false;
    // The running session ends before the new start is tried, so a failed start does not bring it
    // back.
    Shutdown();
    std::string name = StartTypeName(startType);
    Engine::Log::Info("Launching player as '{0}'", name);
    Engine::Log::Info("Server URL: {0}", _transport->address());
    bool started = false;
    // A value outside the three matches no case, so `started` stays false and the launch is
    // reported as failed.
    switch (startType) {
    case StartType::Server:
        started = _networkManager->StartServer();
        break;
    case StartType::Host:
        started = _networkManager->StartHost();
        break;
    case StartType::Client:
        started = _networkManager->StartClient();
        break;
    }
    if (!started) {
        Engine::Log::Error("Failed to launch player as {0}", name);
        return false;
    }
    Engine::Log::Info("Player launched successfully as {0}", name);
    return true;
}

void PlayerLauncher::Shutdown() {
    if (TakeComponents(false))
        _networkManager->Shutdown();
}

void PlayerLauncher::SetServerUrl(const std::string& serverUrl) {
    if (TakeComponents(false))
        _transport->SetAddress(serverUrl);
}

} // namespace Networking
