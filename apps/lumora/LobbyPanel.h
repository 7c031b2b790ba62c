#pragma once

#include "engine/viewer/ViewerPanel.h"

namespace Lumora {

// The viewer's lobby panel: the scene's LobbyManager with its own-address label, the server address field
// (edited in place, as typing into the panel's input field would) and its join and host actions.
class LobbyPanel : public Engine::ViewerPanel {
public:
    const char* Title() const override { return "Lobby"; }
    Dock dock() const override { return Dock::Left; }
    float dockShare() const override { return 0.8f; }
    void Draw(Engine::Viewer& viewer, Engine::Runtime& runtime) override;
};

} // namespace Lumora
