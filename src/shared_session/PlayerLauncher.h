#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "shared_session/StartType.h"

#include <string>

namespace Engine {
class NetworkManager;
class UdpTransport;
} // namespace Engine

namespace Networking {

// Starts and stops the local peer of the shared session through the NetworkManager and UdpTransport on
// its own object: before the first frame when `automaticallyLaunch` is set, or on request. A launch
// always shuts a running session down first.
class PlayerLauncher : public Engine::Behaviour {
public:
    StartType editorStartType = StartType::Server;
    StartType nonEditorStartType = StartType::Client;
    bool automaticallyLaunch = false;

    // Takes the manager and transport (a MissingComponentError when either is missing), reads the
    // configured server address and launches when `automaticallyLaunch` is set.
    void OnStart() override;

    // Shuts down, then starts as `startType`; true when the manager started.
    bool LaunchPlayerAs(StartType startType);
    // Stops the local peer; what is queued is still sent.
    void Shutdown();
    // The transport's server address, taken as given.
    void SetServerUrl(const std::string& serverUrl);
    // As host when the configured server address is this device's own, else the start type for where
    // the program runs.
    void LaunchPlayer();

    // The transport's server address when the launcher started; empty when it held none.
    const std::string& hostIP() const { return _hostIP; }
    Engine::NetworkManager* networkManager();
    Engine::UdpTransport* transport();

    // There is no editor to run inside: the headless app, the viewer and tests all count as the device.
    static bool RunningInEditor() { return false; }

    static void Describe(Engine::TypeBuilder<PlayerLauncher>& t);

private:
    // Takes the components on first need, so that a launch before the first frame works too.
    bool TakeComponents(bool raise);

    std::string _hostIP;
    Engine::NetworkManager* _networkManager = nullptr;
    Engine::UdpTransport* _transport = nullptr;
};

} // namespace Networking
