/*
 * Reports a ball entering this pocket's trigger to the ShotRecorder, and does nothing while
 * `recorder` is unset or there is no detector beside it.
 */
#include "eight_ball/PocketWatch.h"

#include "eight_ball/ShotRecorder.h"
#include "engine/core/support/Errors.h"
#include "engine/physics/Collider.h"
#include "pockets/PocketDetector.h"

namespace Lumora {

void PocketWatch::Describe(Engine::TypeBuilder<PocketWatch>& t) {
    t.Name("Lumora.PocketWatch");
}

void PocketWatch::OnTriggerEnter(Engine::Collider& other) {
    auto* detector = GetComponent<PocketDetector>();
    if (!recorder || !detector)
        return;
    int ball = 0;
    // A name that is no ball's is reported by an exception, so this catch is an ordinary outcome.
    try {
        ball = PocketDetector::BallNumberFromName(other.sceneObject().name());
    } catch (const Engine::EngineError&) {
        return; // not a ball; the detector logs it
    }
    if (ball >= 0 && ball <= 15)
        recorder->BallPocketed(ball, detector->GetPocketLocation());
}

} // namespace Lumora
