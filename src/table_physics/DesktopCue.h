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
//
// The aim is kept in the table's frame, the frame of the cue's parent (the table the cue hangs under; the
// world when it has none): a scripted shot, and the aim before any (the table's +z, from the head string
// towards the rack), play the same wherever the room puts and turns the table.
class DesktopCue : public Engine::Behaviour {
public:
    // Puts the cue behind the cue ball, pointing along `direction` in the table's frame (its part along the
    // table's up axis is dropped).
    void Aim(Engine::Vector3 direction);
    // The same for a world direction (a pointer over the table); its vertical part is dropped.
    void AimWorld(Engine::Vector3 direction);
    // Gives the cue ball `speed` (m/s) along the last aim.
    void Strike(float speed);
    // Aim, then Strike; `direction` in the table's frame.
    void Shoot(Engine::Vector3 direction, float speed);

    // The body of the object tagged "CueBall", or null.
    Engine::Rigidbody* CueBall() const;
    // The aim as a horizontal world direction of length 1, where the table stands now.
    Engine::Vector3 aim() const;
    // The aim in the table's frame, length 1 in its x-z plane.
    Engine::Vector3 tableAim() const { return _aim; }

    static void Describe(Engine::TypeBuilder<DesktopCue>& t);

    // Gap between the tip's front and the ball's surface after aiming, at scale 1.
    float standOff = 0.02f;
    // Distance from the cue's origin to the front of its tip, at scale 1.
    float tipLength = 0.0f;
    float ballRadius = 0.028575f;

private:
    void AimTable(Engine::Vector3 tableDirection, Engine::Vector3 given);
    Engine::Rigidbody* RequireCueBall(const char* what) const;

    Engine::Vector3 _aim{0, 0, 1};
};
