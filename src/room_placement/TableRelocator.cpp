/*
 * Fits a table to a tagged anchor's plane by recomputing its pose and scale every frame. OnStart
 * measures the footprint and the starting scale once, and OnUpdate does nothing until that has
 * given a non-zero extent along x and z. The anchor is looked up by tag until one is found and
 * then kept; until then the table stays where it is.
 */
#include "room_placement/TableRelocator.h"

#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/support/Log.h"
#include "engine/math/Quaternion.h"
#include "engine/render/Renderer.h"
#include "engine/xr/room/Plane.h"
#include "room_placement/BoundUtils.h"
#include "room_placement/LogFigure.h"

#include <algorithm>

using Engine::Quaternion;
using Engine::Vector3;

void TableRelocator::Describe(Engine::TypeBuilder<TableRelocator>& t) {
    t.Name("TableRelocator");
    t.Field("table", &TableRelocator::table);
    t.Field("tableBoundsParent", &TableRelocator::tableBoundsParent);
}

void TableRelocator::OnStart() {
    if (!table)
        return;
    _started = true;
    _tableOriginalScale = table->transform().localScale();
    const Engine::SceneObject& boundsOf = tableBoundsParent ? *tableBoundsParent : *table;
    _tableBounds = Utils::BoundUtils::GetObjectAndChildrenComponentBounds<Engine::Renderer>(boundsOf);
    Vector3 size = _tableBounds.size();
    if (size.x <= 0 || size.z <= 0) {
        _flatFootprint = true;
        Engine::Log::Warning(
            "TableRelocator: the footprint of {0} is {1} x {2} m (no active renderers, or flat); "
            "the table is not placed. Give it renderers with an extent along x and z",
            boundsOf.Path(), Lumora::Figure(size.x), Lumora::Figure(size.z));
    }
}

void TableRelocator::OnUpdate() {
    if (!table || !_started || _flatFootprint)
        return;
    // The search runs only while no anchor is held; a newly found one clears the flag so that its
    // first placement is logged.
    if (!_tableAnchor) {
        Engine::SceneObject* anchor = sceneObject().scene().FindWithTag("TableAnchor");
        if (!anchor)
            return;
        _tableAnchor = anchor;
        _tableAnchorPlane = anchor->GetComponent<Engine::Plane>();
        _placedLogged = false;
    }
    if (!_tableAnchor || !_tableAnchorPlane)
        return;

    Engine::Transform& anchor = _tableAnchor->transform();
    Engine::Transform& t = table->transform();
    const float sx = 2 * _tableBounds.extents.x;
    const float sz = 2 * _tableBounds.extents.z;
    t.SetPosition(anchor.position());
    Quaternion q = Quaternion::LookRotation(-anchor.up(), Vector3::up());
    const float w = _tableAnchorPlane->width;
    const float h = _tableAnchorPlane->height;
    float k;
    // The smaller ratio keeps both extents within the plane. With a 2 x 1 m footprint on w = 0.6,
    // h = 1.6 the table is turned and k = min(1.6 / 2, 0.6 / 1) = 0.6, giving 1.2 x 0.6 m. Equal
    // sides count as not turned.
    bool turned = h > w;
    if (turned) {
        t.SetRotation(q * Quaternion::Euler(0, 90, 0));
        k = std::min(h / sx, w / sz);
    } else {
        t.SetRotation(q);
        k = std::min(w / sx, h / sz);
    }
    // Scaling starts from the stored scale, not the current one, or k would compound frame after
    // frame.
    t.SetLocalScale(_tableOriginalScale * k);
    if (!_placedLogged) {
        _placedLogged = true;
        Engine::Log::Info("TableRelocator: {0} on {1} ({2} x {3} m) at {4} m, heading {5} deg, scale {6}: "
                          "footprint {7} x {8} m",
                          table->name(), _tableAnchor->name(), Lumora::Figure(w), Lumora::Figure(h),
                          Lumora::Figure(t.position()), Lumora::Figure(t.eulerAngles().y), Lumora::Figure(k),
                          Lumora::Figure(sx * k), Lumora::Figure(sz * k));
    }
}
