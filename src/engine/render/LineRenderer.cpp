/*
 * Stores the points of a line and works out the world-space box around them. The point list is
 * sized first with SetPositionCount or replaced whole; SetPosition only overwrites a point that
 * exists.
 */
#include "engine/render/LineRenderer.h"

#include "engine/core/support/Errors.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/objects/Transform.h"

namespace Engine {

void LineRenderer::SetPositionCount(int count) {
    // Checked before the cast, which would turn -1 into an enormous size.
    ENGINE_ASSERT(count >= 0, "a line cannot have a negative number of points");
    _positions.resize(static_cast<size_t>(count));
}

Vector3 LineRenderer::GetPosition(int index) const {
    ENGINE_ASSERT(index >= 0 && index < positionCount(), "line point index out of range");
    return _positions[static_cast<size_t>(index)];
}

void LineRenderer::SetPosition(int index, const Vector3& position) {
    ENGINE_ASSERT(index >= 0 && index < positionCount(),
                  "line point index out of range; set positionCount first");
    _positions[static_cast<size_t>(index)] = position;
}

Bounds LineRenderer::bounds() const {
    // An empty line has no first point to start from, so it gets a box of no size at the object's
    // position.
    if (_positions.empty())
        return Bounds(transform().position(), Vector3::zero());
    auto world = [&](const Vector3& p) { return useWorldSpace ? p : transform().TransformPoint(p); };
    // Starts at the first point, not at a default box, which would pull the origin into the
    // result.
    Bounds out(world(_positions.front()), Vector3::zero());
    for (const Vector3& p : _positions)
        out.Encapsulate(world(p));
    // The wider end is applied to the whole box, so the box can be larger than a tapering line
    // needs.
    out.Expand(Mathf::Max(startWidth, endWidth));
    return out;
}

void LineRenderer::Describe(TypeBuilder<LineRenderer>& t) {
    t.Name("Engine.LineRenderer");
    Renderer::Describe(t);
    t.Field("positions", &LineRenderer::_positions);
    t.Field("startWidth", &LineRenderer::startWidth);
    t.Field("endWidth", &LineRenderer::endWidth);
    t.Field("startColor", &LineRenderer::startColor);
    t.Field("endColor", &LineRenderer::endColor);
    t.Field("useWorldSpace", &LineRenderer::useWorldSpace);
}

} // namespace Engine
