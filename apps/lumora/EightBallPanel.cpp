/*
 * Draws the state of an eight-ball game as text and a table diagram, and passes the player's
 * clicks and strikes to the PlayerInput. The constructor installs that input and sets the cue's
 * strike callback. Draw looks the game up each frame and refreshes the cached census and cloth
 * height when it is a different one. Clicks on the diagram and in the 3D view both end in Clicked,
 * whose answer is shown further down in the same frame.
 */
#include "EightBallPanel.h"

#include "eight_ball/EightBallGame.h"
#include "eight_ball/PlayerInput.h"
#include "eight_ball/RefereeCall.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/objects/Transform.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/viewer/Viewer.h"
#include "table_physics/DesktopCue.h"

#include <fmt/format.h>
#include <imgui.h>

#include <cmath>

namespace Lumora {

namespace {

// The text goes through "%s" so that a percent sign in it is not taken for a format specifier. The
// colour is popped at once, or it would tint everything drawn after it.
void WrappedInColour(const ImVec4& colour, const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor();
}

// A player with no group and no fouls reads "NAME: no group yet, 0 fouls"; the winner's line
// starts with "* ". Balls left are counted only once there is a group to count.
std::string PlayerLine(const GameState& state, int player) {
    const BallGroup group = state.groups[static_cast<size_t>(player)];
    const int fouls = state.fouls[static_cast<size_t>(player)];
    return fmt::format("{0}{1}: {2}{3}, {4} foul{5}", state.winner == player ? "* " : "", PlayerName(player),
                       group == BallGroup::None ? "no group yet" : ToString(group),
                       group == BallGroup::None ? "" : fmt::format(", {0} left", state.BallsLeft(group)), fouls,
                       fouls == 1 ? "" : "s");
}

} // namespace

EightBallPanel::EightBallPanel(Engine::Viewer& viewer, Engine::Runtime& runtime) {
    PlayerInput::Install(runtime);
    // Game, cue and seat are looked up at each strike, so the callback holds no pointer into a
    // scene that may have been replaced. Once all three are found it returns true whatever Strike
    // writes to error, so the cue does not strike by itself as well.
    viewer.cue().takeStrike = [](Engine::Runtime& r, float speed, std::string& error) {
        EightBallGame* game = PlayerInput::GameOf(r.scene());
        const DesktopCue* cue = r.scene().FindObjectOfType<DesktopCue>();
        PlayerInput* seat = PlayerInput::Of(r);
        if (!game || !cue || !seat)
            return false; // no game here: the cue strikes by itself
        seat->Strike(r.scene(), *game, cue->tableAim(), speed, error);
        return true;
    };
}

void EightBallPanel::Draw(Engine::Viewer& viewer, Engine::Runtime& runtime) {
    EightBallGame* game = PlayerInput::GameOf(runtime.scene());
    if (!game) {
        ImGui::TextDisabled("No eight-ball game in this scene (assets/scenes/eight_ball.json has one).");
        return;
    }
    // The census is also missing on the first call. This block guarantees that it is set before
    // the diagram and ClickInView dereference it.
    if (_game.Get() != game || !_census) {
        _game = game;
        _census = TableCensus::Of(runtime.scene());
        const Engine::SceneObject* cueBall = runtime.scene().FindWithTag("CueBall");
        _clothHeight = cueBall ? cueBall->transform().position().y : 0;
    }
    DrawPlayers(*game);
    DrawTurn(*game);
    const GameState& state = game->state();
    // The diagram keeps these between frames, so both are set anew each time; a null fits turns
    // the placement ring off. The callback's raw game pointer is used only by the Draw call just
    // below.
    _diagram.called = state.calledPocket;
    _diagram.fits = nullptr;
    if (state.ballInHand && !game->shotInProgress())
        _diagram.fits = [game](Engine::Vector3 at) { return !game->WhyNotPlace(at); };
    if (const auto click = _diagram.Draw(runtime.scene(), _census->clothMin(), _census->clothMax()))
        Clicked(runtime, *game, *click);
    ClickInView(viewer, runtime, *game);
    if (!_answer.empty())
        ImGui::TextWrapped("%s", _answer.c_str());
    if (!game->calls().empty())
        ImGui::TextWrapped("Last: %s", game->calls().back().ToString().c_str());
}

void EightBallPanel::DrawPlayers(const EightBallGame& game) const {
    const GameState& state = game.state();
    for (int player = 0; player < 2; ++player) {
        // Once the game is over neither player is marked as being up.
        const bool up = state.phase != GamePhase::Over && state.shooter == player;
        const std::string line = PlayerLine(state, player);
        if (up)
            ImGui::TextColored(ImVec4(1.0f, 0.85f, 0.2f, 1), "> %s", line.c_str());
        else
            ImGui::Text("  %s", line.c_str());
    }
}

void EightBallPanel::DrawTurn(const EightBallGame& game) const {
    const GameState& state = game.state();
    const std::string shooter = PlayerName(state.shooter);
    if (state.phase == GamePhase::Over) {
        ImGui::TextColored(ImVec4(0.4f, 1, 0.4f, 1), "Game over: %s wins",
                           PlayerName(state.winner.value_or(0)).c_str());
        return;
    }
    // The finished game is handled first and rolling balls second, so the prompts below appear
    // only while a shot can be played. shotNumber is shown plus one: 0 reads as "Shot 1".
    if (game.shotInProgress()) {
        ImGui::TextDisabled("Shot %d: the balls roll...", state.shotNumber + 1);
        return;
    }
    std::string turn = fmt::format("Shot {0}: {1} to shoot", state.shotNumber + 1, shooter);
    if (state.phase == GamePhase::Break)
        turn += " (the break)";
    else if (state.phase == GamePhase::Open)
        turn += " (open table)";
    ImGui::TextUnformatted(turn.c_str());
    if (state.ballInHand)
        WrappedInColour(ImVec4(1, 0.55f, 0.3f, 1), "Ball in hand: click the cloth to place the cue ball");
    if (state.OnTheEight(state.shooter))
        WrappedInColour(ImVec4(1, 0.85f, 0.2f, 1),
                        state.calledPocket ? fmt::format("On the eight, called {0}", *state.calledPocket)
                                           : "On the eight: click a pocket to call it");
    ImGui::TextDisabled("Pointer aims, Space strikes, 1-9 m/s");
}

void EightBallPanel::ClickInView(Engine::Viewer& viewer, Engine::Runtime& runtime, const EightBallGame& game) {
    // A press on the scene, not on a panel: where the pointer's ray meets the cloth.
    if (!ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::GetIO().WantCaptureMouse)
        return;
    const auto& ray = viewer.cue().pointerRay();
    // A ray almost parallel to the cloth would divide by nearly zero. Written as a negated
    // comparison, the test rejects a NaN direction too.
    if (!ray || !(std::abs(ray->direction.y) > 1e-5f))
        return;
    // With the cloth at 0.8, the eye at 1.6 and a direction y of -0.5 the distance is -0.8 / -0.5
    // = 1.6. Zero or less means the plane is not in front of the eye.
    const float distance = (_clothHeight - ray->origin.y) / ray->direction.y;
    if (distance <= 0)
        return;
    Engine::Vector3 point = ray->GetPoint(distance);
    if (!_census->OverTheTable(point))
        return;
    point.y = _clothHeight;
    Clicked(runtime, game, {point, PlayerInput::PocketNear(runtime.scene(), point)});
}

void EightBallPanel::Clicked(Engine::Runtime& runtime, const EightBallGame& game, const TableDiagram::Click& click) {
    PlayerInput* seat = PlayerInput::Of(runtime);
    if (!seat)
        return;
    Engine::Vector3 point = click.point;
    // The diagram's points come with a height of 0, so the cloth height is filled in here for both
    // kinds of click.
    point.y = _clothHeight;
    _answer = seat->Click(game, point, click.pocket);
}

} // namespace Lumora
