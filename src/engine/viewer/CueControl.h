#pragma once

#include "engine/core/objects/Ref.h"
#include "engine/math/Ray.h"

#include <functional>
#include <optional>
#include <string>

namespace Engine {

class Component;
class Runtime;
class Scene;

// The desktop cue seen from the viewer: the scene's component of the registered type "DesktopCue", reached
// through the type registry (its methods "Aim" with a direction and "Strike" with a speed in m/s), so the
// engine needs no knowledge of the game's cue. The cue ball is the object tagged "CueBall". Main thread,
// inside a frame (the calls reach behaviours).
class CueControl {
public:
    static constexpr const char* CueTypeName = "DesktopCue";
    static constexpr const char* CueBallTag = "CueBall";

    // Strike speed in m/s.
    float speed = 2.0f;
    // Whether the cue follows the pointer.
    bool follow = true;

    // The first active and enabled cue in the scene, or null.
    Component* FindCue(Scene& scene);
    // Where `ray` meets the horizontal plane through the cue ball's centre, or none (no ball, or the ray runs
    // parallel to or away from the plane).
    std::optional<Vector3> PointerOnTable(Scene& scene, const Ray& ray) const;
    // Aims the cue from the cue ball towards where the pointer meets the table: the ball would run towards
    // the pointer. False, with lastError set, when there is no cue or ball or the aim was refused.
    bool AimAt(Runtime& runtime, const Ray& ray);
    // Strikes at `speed` along the last aim; false, with lastError set, when there is no cue or it refused.
    // With takeStrike set, the strike is offered to it first.
    bool Strike(Runtime& runtime);

    // A game that owns the turns takes the strikes (set by the app): returns true when it took this one,
    // with `error` left empty when it will strike and set when it refused; false leaves it to the cue.
    std::function<bool(Runtime& runtime, float speed, std::string& error)> takeStrike;
    // The last ray the pointer aimed along (over the scene, not over a panel), or none yet.
    const std::optional<Ray>& pointerRay() const { return _pointerRay; }

    std::string lastError;

private:
    bool Call(Runtime& runtime, const char* method, const std::string& argsJson);

    Ref<Component> _cue;
    std::optional<Ray> _pointerRay;
};

} // namespace Engine
