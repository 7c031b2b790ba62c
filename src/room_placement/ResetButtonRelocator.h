#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/reflection/TypeBuilder.h"

namespace Engine {
class Plane;
}

// Hangs the reset button on the widest wall (anchors tagged "WallAnchor"; of equally wide ones the first in
// scene order), every frame: 1.5 m above the world origin, 0.1 m in front of the wall's centre line, its up
// axis facing into the room. The wall is chosen among the walls there are every frame, so the button moves
// when a wider wall appears (the room's anchors arrive over several frames) or its wall goes; each move is
// logged once.
class ResetButtonRelocator : public Engine::Behaviour {
public:
    Engine::Ref<Engine::SceneObject> resetButton;

    void OnStart() override;
    void OnUpdate() override;

    Engine::SceneObject* wall() const { return _wallAnchor.Get(); }

    static void Describe(Engine::TypeBuilder<ResetButtonRelocator>& t);

private:
    void PickWall();
    void Place();

    Engine::Ref<Engine::SceneObject> _wallAnchor;
    Engine::Ref<Engine::Plane> _wallAnchorPlane;
    float _outFromWallOffset = 0;
    bool _placedLogged = false;
};
