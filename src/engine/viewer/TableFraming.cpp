/*
 * Carries two fixed points from the table's own frame into the world, reaching the table by
 * climbing from the tagged ball.
 */
#include "engine/viewer/TableFraming.h"

#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/objects/Transform.h"
#include "engine/viewer/CueControl.h"

namespace Engine {

std::optional<TableFraming> TableFraming::Of(Scene& scene) {
    SceneObject* ball = scene.FindWithTag(CueControl::CueBallTag);
    // Each step hands a null on, so the one test below covers a missing ball, group or table.
    SceneObject* group = ball ? ball->parent() : nullptr;
    SceneObject* table = group ? group->parent() : nullptr;
    if (!table)
        return std::nullopt;
    const Transform& t = table->transform();
    return TableFraming{t.TransformPoint(LocalEye), t.TransformPoint(LocalTarget)};
}

} // namespace Engine
