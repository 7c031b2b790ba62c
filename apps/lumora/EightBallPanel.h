#pragma once

#include "TableDiagram.h"

#include "eight_ball/TableCensus.h"
#include "engine/core/objects/Ref.h"
#include "engine/viewer/ViewerPanel.h"

#include <optional>
#include <string>

namespace Lumora {

class EightBallGame;

// The hot seat's HUD in the viewer, for a scene with a Lumora.EightBallGame: whose turn it is, each
// player's group, balls left and fouls, ball in hand, the pocket called for the eight and the last call;
// a diagram of the table whose pockets are clicked to call the eight and whose cloth takes the cue ball
// with ball in hand, as a click on the table in the view does. Space strikes through the game (PlayerInput),
// so turns, the referee and --record see every shot. Main thread, in the viewer's Present slot.
class EightBallPanel : public Engine::ViewerPanel {
public:
    // Installs the PlayerInput on the runtime and has the viewer's cue hand its strikes to the scene's game.
    EightBallPanel(Engine::Viewer& viewer, Engine::Runtime& runtime);

    const char* Title() const override { return "Eight-ball"; }
    Dock dock() const override { return Dock::Left; }
    float dockShare() const override { return 3.0f; }
    void Draw(Engine::Viewer& viewer, Engine::Runtime& runtime) override;

    // What the last click on the table did, or why it did nothing.
    const std::string& answer() const { return _answer; }

private:
    void DrawPlayers(const EightBallGame& game) const;
    void DrawTurn(const EightBallGame& game) const;
    void ClickInView(Engine::Viewer& viewer, Engine::Runtime& runtime, const EightBallGame& game);
    void Clicked(Engine::Runtime& runtime, const EightBallGame& game, const TableDiagram::Click& click);

    Engine::Ref<EightBallGame> _game; // the game the census and cloth height below belong to
    std::optional<TableCensus> _census;
    float _clothHeight = 0; // of a ball's centre at rest
    TableDiagram _diagram;
    std::string _answer;
};

} // namespace Lumora
