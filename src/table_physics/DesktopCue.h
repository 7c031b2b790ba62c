#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/reflection/TypeRegistry.h"
#include "engine/math/Vector3.h"

#include <string>

namespace Engine {
class Rigidbody;
}

// The cue of a desktop game (no headset): it carries the object tagged "CueTip" that the path predictor
// looks for, and is aimed and struck by a scenario or the viewer. Aiming puts the tip just behind the cue
// ball at ball-centre height, pointing along the horizontal direction; striking gives the cue ball that
// speed along the aim at once. Lengths are at scale 1 and follow the cue's world scale. Main thread only.
class DesktopCue : public Engine::Behaviour {
public:
    // Puts the cue behind the cue ball, pointing along `direction` (its vertical part is dropped).
    void Aim(Engine::Vector3 direction);
    // Gives the cue ball `speed` (m/s) along the last aim.
    void Strike(float speed);
    // Aim, then Strike.
    void Shoot(Engine::Vector3 direction, float speed);

    // The body of the object tagged "CueBall", or null.
    Engine::Rigidbody* CueBall() const;
    Engine::Vector3 aim() const { return _aim; }

    static void Describe(Engine::TypeBuilder<DesktopCue>& t);

    // Gap between the tip's front and the ball's surface after aiming, at scale 1.
    float standOff = 0.02f;
    // Distance from the cue's origin to the front of its tip, at scale 1.
    float tipLength = 0.0f;
    float ballRadius = 0.028575f;

private:
    Engine::Vector3 _aim{0, 0, 1};
};
