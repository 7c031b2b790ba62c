#pragma once

#include "engine/math/Color.h"
#include "engine/math/Vector3.h"
#include "engine/render/Renderer.h"

#include <vector>

namespace Engine {

// A polyline through `positions`, in world space or in the object's space, its width going from startWidth
// at the first point to endWidth at the last.
class LineRenderer : public Renderer {
public:
    float startWidth = 0.1f;
    float endWidth = 0.1f;
    Color startColor = Color::white();
    Color endColor = Color::white();
    bool useWorldSpace = true;

    int positionCount() const { return static_cast<int>(_positions.size()); }
    // New points are at the origin.
    void SetPositionCount(int count);
    Vector3 GetPosition(int index) const;
    void SetPosition(int index, const Vector3& position);
    const std::vector<Vector3>& GetPositions() const { return _positions; }
    void SetPositions(std::vector<Vector3> positions) { _positions = std::move(positions); }

    // The box around the points in world space, grown by the wider of the two widths.
    Bounds bounds() const override;

    static void Describe(TypeBuilder<LineRenderer>& t);

private:
    std::vector<Vector3> _positions;
};

} // namespace Engine
