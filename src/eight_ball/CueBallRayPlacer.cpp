/*
 * Turns a ray's select of the cloth into a cue ball placement request. OnStart hooks the select
 * event, the listener passes it to PlaceAtRayHit, and OnDestroy unhooks it. The ball is not moved
 * here: the request is queued in PlayerInput.
 */
#include "eight_ball/CueBallRayPlacer.h"

#include "eight_ball/EightBallGame.h"
#include "eight_ball/PlayerInput.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/support/Log.h"
#include "engine/xr/interaction/XRRayInteractor.h"

namespace Lumora {

void CueBallRayPlacer::Describe(Engine::TypeBuilder<CueBallRayPlacer>& t) {
    t.Name("Lumora.CueBallRayPlacer");
    t.Method("PlaceAtRayHit", &CueBallRayPlacer::PlaceAtRayHit);
}

void CueBallRayPlacer::OnStart() {
    auto* cloth = GetComponent<Engine::XRSimpleInteractable>();
    if (!cloth) {
        Engine::Log::Warning("CueBallRayPlacer on {0}: no XRSimpleInteractable on the object; add one for the ray "
                     "to place the cue ball",
                     sceneObject().name());
        return;
    }
    _cloth = Engine::Ref<Engine::XRSimpleInteractable>(cloth);
    // The listener stays registered while the component is disabled, hence the check at each
    // event. It captures this, so OnDestroy has to remove it.
    _listener = cloth->selectEntered.AddListener([this](Engine::SelectEnterEventArgs args) {
        if (isActiveAndEnabled())
            PlaceAtRayHit(args);
    });
}

void CueBallRayPlacer::OnDestroy() {
    if (Engine::XRSimpleInteractable* cloth = _cloth.Get())
        cloth->selectEntered.RemoveListener(_listener);
    _cloth.Reset();
}

void CueBallRayPlacer::PlaceAtRayHit(Engine::SelectEnterEventArgs args) {
    // The ray cast in the interactor's update that made this select, so its hit point is current.
    const auto* ray = dynamic_cast<const Engine::XRRayInteractor*>(args.interactorObject.Get());
    if (!ray || !ray->hitPoint())
        return;
    EightBallGame* game = PlayerInput::GameOf(runtime().scene());
    if (!game || !game->state().ballInHand)
        return;
    PlayerInput& hands = PlayerInput::Install(runtime());
    // Click returns a text whether or not it accepts the place, so a longer queue is the sign of
    // acceptance. The count must be taken before the click.
    const size_t queued = hands.pending();
    const std::string answer = hands.Click(*game, *ray->hitPoint(), std::nullopt);
    if (hands.pending() > queued)
        Engine::Log::Info("CueBallRayPlacer: {0}", answer);
    else
        Engine::Log::Warning("CueBallRayPlacer: {0}", answer);
}

} // namespace Lumora
