/*
 * Copies the box's size and centre onto the object's direct children on each update, as far as the
 * two switches allow.
 */
#include "engine/xr/room/Volume.h"

#include "engine/core/objects/SceneObject.h"
#include "engine/core/reflection/FieldCodec.h"

namespace Engine {

// Values are assigned, not accumulated, so repeated updates give the same result. A local scale or
// position set elsewhere on a child is overwritten while its switch is on.
void Volume::OnUpdate() {
    if (!scaleChildren && !offsetChildren)
        return;
    for (SceneObject* child : sceneObject().children()) {
        if (scaleChildren)
            child->transform().SetLocalScale(dimensions());
        if (offsetChildren)
            child->transform().SetLocalPosition(offset);
    }
}

void Volume::Describe(TypeBuilder<Volume>& t) {
    t.Name("Engine.Volume");
    t.Field("width", &Volume::width, AtLeast(0));
    t.Field("height", &Volume::height, AtLeast(0));
    t.Field("depth", &Volume::depth, AtLeast(0));
    t.Field("offset", &Volume::offset);
    t.Field("scaleChildren", &Volume::scaleChildren);
    t.Field("offsetChildren", &Volume::offsetChildren);
}

} // namespace Engine
