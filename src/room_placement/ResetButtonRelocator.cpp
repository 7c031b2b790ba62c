/*
 * Keeps a button placed on a wall by choosing and positioning afresh on each update. PickWall
 * stores the chosen wall with its plane, and Place derives the button's pose from them, so the
 * choice must come first. Both references are tested in between because they can be empty when no
 * wall has been found.
 */
#include "room_placement/ResetButtonRelocator.h"

#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/support/Log.h"
#include "engine/math/Quaternion.h"
#include "engine/xr/room/Plane.h"
#include "room_placement/LogFigure.h"

using Engine::Vector3;

void ResetButtonRelocator::Describe(Engine::TypeBuilder<ResetButtonRelocator>& t) {
    t.Name("ResetButtonRelocator");
    t.Field("resetButton", &ResetButtonRelocator::resetButton);
}

void ResetButtonRelocator::OnStart() {
    if (resetButton)
        _outFromWallOffset = 0.1f;
}

void ResetButtonRelocator::OnUpdate() {
    if (!resetButton)
        return;
    // Picked again every frame: the room's anchors appear over several frames in any order, and a wider wall
    // that comes later must still win.
    PickWall();
    if (_wallAnchor && _wallAnchorPlane)
        Place();
}

void ResetButtonRelocator::PickWall() {
    Engine::SceneObject* best = nullptr;
    Engine::Plane* bestPlane = nullptr;
    for (Engine::SceneObject* wall : sceneObject().scene().FindObjectsWithTag("WallAnchor")) {
        auto* plane = wall->GetComponent<Engine::Plane>();
        if (!plane)
            continue;
        if (!bestPlane || plane->width > bestPlane->width) {
            best = wall;
            bestPlane = plane;
        }
    }
    // An unchanged choice returns before the log flag is cleared, so the placement is not logged
    // every frame.
    if (!best || (best == _wallAnchor.Get() && bestPlane == _wallAnchorPlane.Get()))
        return;
    _wallAnchor = best;
    _wallAnchorPlane = bestPlane;
    _placedLogged = false;
}

void ResetButtonRelocator::Place() {
    Engine::Transform& wall = _wallAnchor->transform();
    Engine::Transform& button = resetButton->transform();
    // The button's up axis takes the wall's forward direction, which is why the offset below runs
    // along up.
    button.SetRotation(Engine::Quaternion::LookRotation(-wall.up(), wall.forward()));
    Vector3 u = button.up().Normalized();
    Vector3 w = wall.position();
    // The wall's own height is ignored: a wall at (2, 1.2, 3) with u = (0, 0, -1) puts the button
    // at (2, 1.5, 2.9).
    button.SetPosition(Vector3{w.x, 1.5f, w.z} + u * _outFromWallOffset);
    if (!_placedLogged) {
        _placedLogged = true;
        Engine::Log::Info("ResetButtonRelocator: {0} on {1} ({2} m wide) at {3} m, facing {4}",
                          resetButton->name(), _wallAnchor->name(), Lumora::Figure(_wallAnchorPlane->width),
                          Lumora::Figure(button.position()), Lumora::Figure(u));
    }
}
