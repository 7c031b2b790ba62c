/*
 * Describes the anchor component to reflection: its registered name and its one text field.
 */
#include "engine/xr/room/SceneAnchor.h"

#include "engine/core/reflection/FieldCodec.h"

namespace Engine {

void SceneAnchor::Describe(TypeBuilder<SceneAnchor>& t) {
    t.Name("Engine.SceneAnchor");
    t.Field("uuid", &SceneAnchor::uuid);
}

} // namespace Engine
