/*
 * Declares the session options, checks how they combine and starts the session they ask for. AddTo
 * must run before parsing, since it binds the members that the parser fills; Launch then reads
 * them against the loaded scene. It configures the transport first and only then starts the
 * launcher, directly or through the lobby.
 */
#include "SessionOptions.h"

#include "engine/core/objects/Scene.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/UdpTransport.h"
#include "shared_session/LobbyManager.h"
#include "shared_session/PlayerLauncher.h"

#include <CLI/CLI.hpp>

namespace Lumora {

void SessionOptions::AddTo(CLI::App& app) {
    auto* h = app.add_flag("--host", host, "Start the scene's shared session as host (server and player)");
    auto* s =
        app.add_flag("--server", server, "Start the scene's shared session as a server without a player");
    auto* c = app.add_option("--client", client, "Join the shared session of the host at this IPv4 address");
    // These two lines cover all three pairs, so at most one role reaches Launch.
    h->excludes(s)->excludes(c);
    s->excludes(c);
    app.add_option("--port", port, "UDP port of the shared session (default: the scene's transport port)")
        ->check(CLI::Range(1, 65535));
    app.add_option("--listen", listen,
                   "IPv4 address a host or server listens on (default: the scene's serverListenAddress, "
                   "127.0.0.1 in the shipped scene; 0.0.0.0 for every interface)")
        ->excludes(c);
}

bool SessionOptions::Launch(Engine::Runtime& runtime, std::string& error) const {
    if (!any()) {
        // Without a role there is no session to configure, so a lone --port or --listen is an
        // error, while no session option at all counts as success with nothing started.
        if (port || !listen.empty())
            error = port ? "--port needs --host, --server or --client" : "--listen needs --host or --server";
        return !port && listen.empty();
    }
    auto* launcher = runtime.scene().FindObjectOfType<Networking::PlayerLauncher>(true);
    if (!launcher || !launcher->transport()) {
        error = "the scene has no Networking.PlayerLauncher with a network manager and transport; use a "
                "session scene such as scenes/session.json";
        return false;
    }
    // The parser has limited the value to 1..65535, so the cast loses nothing.
    if (port)
        launcher->transport()->SetPort(static_cast<uint16_t>(*port));
    // The current address and port are passed back so that only the listen address changes; this
    // comes after SetPort so that a port from the command line is kept.
    if (!listen.empty()) {
        Engine::UdpTransport& t = *launcher->transport();
        t.SetConnectionData(t.address(), t.port(), listen);
    }
    auto* lobby = runtime.scene().FindObjectOfType<Networking::LobbyManager>(true);
    // A lobby tied to another launcher would start a session other than the one whose transport
    // was set up above, so it is bypassed.
    if (lobby && lobby->playerLauncher.Get() != launcher)
        lobby = nullptr;
    Engine::Runtime::ActiveScope scope(runtime);
    bool started = false;
    if (server) {
        started = launcher->LaunchPlayerAs(Networking::StartType::Server);
    } else if (host) {
        if (lobby)
            lobby->LaunchHost();
        else
            launcher->LaunchPlayerAs(Networking::StartType::Host);
        // The result is read from the network manager, which gives one test for both the lobby and
        // the direct path.
        started = launcher->networkManager()->IsHost();
    } else {
        if (lobby) {
            lobby->LaunchClient(client);
        } else {
            launcher->SetServerUrl(client);
            launcher->LaunchPlayerAs(Networking::StartType::Client);
        }
        started = launcher->networkManager()->IsClient();
    }
    if (!started)
        error = "the shared session did not start (see the log)";
    return started;
}

} // namespace Lumora
