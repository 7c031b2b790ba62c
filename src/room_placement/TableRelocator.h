#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/math/Bounds.h"
#include "engine/math/Vector3.h"

namespace Engine {
class Plane;
}

// Lays the virtual table on the plane of the anchor tagged "TableAnchor", every frame: at the anchor,
// turned about the vertical so that its long (x) axis runs along the plane's longer side, and scaled
// uniformly until its footprint (the renderer box taken before the first frame) reaches the first of the
// plane's sides. A footprint of 0 m along x or z places nothing and is reported once.
class TableRelocator : public Engine::Behaviour {
public:
    Engine::Ref<Engine::SceneObject> table;
    Engine::Ref<Engine::SceneObject> tableBoundsParent;

    void OnStart() override;
    void OnUpdate() override;

    static void Describe(Engine::TypeBuilder<TableRelocator>& t);

private:
    Engine::Vector3 _tableOriginalScale{1, 1, 1};
    Engine::Bounds _tableBounds;
    Engine::Ref<Engine::SceneObject> _tableAnchor;
    Engine::Ref<Engine::Plane> _tableAnchorPlane;
    bool _started = false;
    bool _flatFootprint = false;
    bool _placedLogged = false;
};
