#pragma once

#include <optional>
#include <string>

namespace CLI {
class App;
}
namespace Engine {
class Runtime;
}

namespace Lumora {

// --host, --client ADDRESS, --server, --port and --listen: start the scene's shared session from the command
// line, through the scene's lobby when it has one (so a client's address is remembered), else through its
// PlayerLauncher.
class SessionOptions {
public:
    void AddTo(CLI::App& app);
    bool any() const { return host || server || !client.empty(); }
    // After the scene has loaded, before the first frame. False (and why, in `error`) when the scene
    // cannot start a session or the start fails.
    bool Launch(Engine::Runtime& runtime, std::string& error) const;

    bool host = false;
    bool server = false;
    std::string client;
    std::optional<int> port;
    std::string listen; // the host's or server's listen address; empty: the scene's
};

} // namespace Lumora
