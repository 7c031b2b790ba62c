/*
 * Shows the state of the game on the LED rings of the pockets. OnStart ties the three Show methods
 * to the game's events: a called pocket pulses until the strike, and a call either pulses each
 * ring for a winner or flashes it for a foul. `_called` remembers which ring the strike has to
 * reset, while the foul flash is reset by a routine of its own.
 */
#include "eight_ball/PocketCues.h"

#include "eight_ball/EightBallGame.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/support/Log.h"
#include "pockets/ModifiedLedRing.h"
#include "pockets/Pocket.h"

#include <vector>

namespace Lumora {

void PocketCues::Describe(Engine::TypeBuilder<PocketCues>& t) {
    t.Name("Lumora.PocketCues");
    t.Field("calledColor", &PocketCues::calledColor);
    t.Field("foulColor", &PocketCues::foulColor);
    t.Field("firstPlayerColor", &PocketCues::firstPlayerColor);
    t.Field("secondPlayerColor", &PocketCues::secondPlayerColor);
    t.Field("flashSeconds", &PocketCues::flashSeconds);
    t.Field("pulseSeconds", &PocketCues::pulseSeconds);
}

void PocketCues::OnStart() {
    auto* game = GetComponent<EightBallGame>();
    // Without a game nothing is subscribed, and the Show methods can still be called directly.
    if (!game)
        return;
    game->pocketCalled.AddListener([this](PocketEnum pocket) { ShowCalledPocket(pocket); });
    game->shotStarted.AddListener([this] { ShowStrike(); });
    game->callMade.AddListener([this](const RefereeCall& call) { ShowCall(call); });
}

// Null has two causes: no pocket at that location, or a pocket there without a ring.
ModifiedLedRing* PocketCues::RingAt(PocketEnum pocket) const {
    for (Pocket* p : sceneObject().scene().FindObjectsOfType<Pocket>())
        if (p->GetPocketLocation() == pocket)
            return p->GetComponent<ModifiedLedRing>();
    return nullptr;
}

void PocketCues::ShowCalledPocket(PocketEnum pocket) {
    ShowStrike(); // a second call moves the cue
    if (ModifiedLedRing* ring = RingAt(pocket)) {
        ring->StartPulsing(calledColor, 0.1f, 1, pulseSeconds);
        // Set only when a ring took the cue, so that ShowStrike resets nothing that was not lit
        // here.
        _called = pocket;
    } else {
        Engine::Log::Info("PocketCues: no pocket device at {0} to show the call", pocket);
    }
}

void PocketCues::ShowStrike() {
    if (!_called)
        return;
    if (ModifiedLedRing* ring = RingAt(*_called))
        ring->ResetModifications();
    _called.reset();
}

void PocketCues::ShowCall(const RefereeCall& call) {
    std::vector<ModifiedLedRing*> rings;
    for (Pocket* p : sceneObject().scene().FindObjectsOfType<Pocket>())
        if (auto* ring = p->GetComponent<ModifiedLedRing>())
            rings.push_back(ring);
    // The winner goes before the foul: a game lost by a foul shows the winner's colour and no
    // flash. No routine is started, so nothing here ends this pulse.
    if (call.winner) {
        const Engine::Color color = *call.winner == 0 ? firstPlayerColor : secondPlayerColor;
        for (ModifiedLedRing* ring : rings)
            ring->StartPulsing(color, 0.2f, 1, pulseSeconds);
        return;
    }
    if (call.foul == Foul::None)
        return;
    for (ModifiedLedRing* ring : rings)
        ring->StartFading(foulColor, 1, 0, flashSeconds);
    StartRoutine(Flash(std::move(rings)), "FoulFlash");
}

// The list is taken by value because the routine outlives ShowCall, whose own vector is gone by
// the time the wait ends.
Engine::Routine PocketCues::Flash(std::vector<ModifiedLedRing*> rings) {
    // Held as Refs across the wait, and each is tested before use, since a ring may be gone by
    // then.
    std::vector<Engine::Ref<ModifiedLedRing>> held(rings.begin(), rings.end());
    co_await Engine::WaitSeconds{flashSeconds};
    for (const auto& ring : held)
        if (ring)
            ring->ResetModifications();
}

} // namespace Lumora
