#pragma once

#include "eight_ball/GameAction.h"
#include "engine/core/runtime/RuntimeService.h"
#include "engine/math/Vector3.h"
#include "pockets/PocketEnum.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Engine {
class Runtime;
class Scene;
} // namespace Engine

namespace Lumora {

class EightBallGame;

// The players' hands at a desktop (the viewer's keys and pointer, the HUD): what they ask of the scene's
// EightBallGame is queued and done in the runtime's next Update slot, after the frame's physics and
// behaviours, where a scenario's steps and a replay's actions run; so a game played by hand is recorded in
// the frames it replays in, whichever slot the key or click came in. Main thread only.
class PlayerInput : public Engine::RuntimeService {
public:
    static PlayerInput& Install(Engine::Runtime& runtime);
    static PlayerInput* Of(const Engine::Runtime& runtime);
    // Through Install only.
    explicit PlayerInput(std::in_place_t) : RuntimeService(Slot::Update) {}

    // The scene's active game, or null.
    static EightBallGame* GameOf(const Engine::Scene& scene);
    // Why the shooter cannot strike now (the balls roll, the game is over, the cue ball is still in hand),
    // or none.
    static std::optional<std::string> WhyNotShoot(const Engine::Scene& scene, const EightBallGame& game);
    // The pocket whose mouth `point` (world; its height ignored) lies within `reach` metres of, if any.
    static std::optional<PocketEnum> PocketNear(const Engine::Scene& scene, Engine::Vector3 point,
                                                float reach = PocketReach);
    static constexpr float PocketReach = 0.1f;

    // A strike along `tableDirection` (the cue's aim in the table's frame) at `speed` m/s; false with why in
    // `error` when it cannot be taken now.
    bool Strike(const Engine::Scene& scene, const EightBallGame& game, Engine::Vector3 tableDirection, float speed,
                std::string& error);
    // A click on the table at `point` (world), on `pocket`'s mouth or not: the pocket is called for the
    // eight when the shooter is on it, the cloth takes the cue ball with ball in hand. One line saying what
    // will happen, or why nothing will.
    std::string Click(const EightBallGame& game, Engine::Vector3 point, std::optional<PocketEnum> pocket);

    // Does `action` on `game` now, as a scenario step would.
    static void Perform(EightBallGame& game, const GameAction& action);
    void RunSlot(Engine::Runtime& runtime) override;
    size_t pending() const { return _queue.size(); }

private:
    std::vector<GameAction> _queue;
};

} // namespace Lumora
