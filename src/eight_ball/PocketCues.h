#pragma once

#include "eight_ball/RefereeCall.h"
#include "engine/core/objects/Behaviour.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/math/Color.h"
#include "pockets/PocketEnum.h"

#include <optional>

namespace Lumora {

class ModifiedLedRing;

// Lets the physical pockets show the game, on top of what the scoring controller shows of the balls: the
// pocket called for the eight pulses until the strike, a foul flashes every ring once, and the end of the
// game pulses every ring in the winner's colour. Each cue goes through the pocket's tracked ring after the
// controller's own commands, which are all still sent, and ends with the ring's reset to rest (the
// controller's pending resets come later and find it there). Only where a scene adds it (the eight-ball scene
// does; the pockets scenes do not). With an EightBallGame on its object it follows that game; the Show
// methods are its whole interface. Main thread only.
class PocketCues : public Engine::Behaviour {
public:
    void ShowCalledPocket(PocketEnum pocket);
    // The strike: the called pocket goes back to what it showed.
    void ShowStrike();
    void ShowCall(const RefereeCall& call);

    Engine::Color calledColor{1, 0.8f, 0, 1};
    Engine::Color foulColor{1, 0, 0, 1};
    Engine::Color firstPlayerColor{0, 0.4f, 1, 1};
    Engine::Color secondPlayerColor{1, 0.4f, 0, 1};
    // Length of the foul flash, game seconds.
    float flashSeconds = 0.5f;
    // Length of one pulse of the called pocket and of the winner's pulse, seconds.
    float pulseSeconds = 1;

    void OnStart() override;
    static void Describe(Engine::TypeBuilder<PocketCues>& t);

private:
    ModifiedLedRing* RingAt(PocketEnum pocket) const;
    Engine::Routine Flash(std::vector<ModifiedLedRing*> rings);

    std::optional<PocketEnum> _called;
};

} // namespace Lumora
