/*
 * Fits the direct children to the rectangle on every update, overwriting a local scale or position
 * set by other code while the matching switch is on.
 */
#include "engine/xr/room/Plane.h"

#include "engine/core/objects/SceneObject.h"
#include "engine/core/reflection/FieldCodec.h"

namespace Engine {

void Plane::OnUpdate() {
    if (!scaleChildren && !offsetChildren)
        return;
    for (SceneObject* child : sceneObject().children()) {
        // A plane 2 wide and 1 high gives each child the scale (2, 1, 1).
        if (scaleChildren)
            child->transform().SetLocalScale({width, height, 1});
        if (offsetChildren)
            child->transform().SetLocalPosition({offset.x, offset.y, 0});
    }
}

void Plane::Describe(TypeBuilder<Plane>& t) {
    t.Name("Engine.Plane");
    t.Field("width", &Plane::width, AtLeast(0));
    t.Field("height", &Plane::height, AtLeast(0));
    t.Field("offset", &Plane::offset);
    t.Field("scaleChildren", &Plane::scaleChildren);
    t.Field("offsetChildren", &Plane::offsetChildren);
}

} // namespace Engine
