/*
 * Walks a scene once and notes which bodies are balls, which colliders are cushions and how far
 * the cushions reach. Of gathers the cushion boxes during the walk and then hands them to
 * FindCloth, which needs the finished outer bounds to tell the sides apart. The lookups only read
 * what was stored then, so a ball added or a cushion moved later calls for a new census.
 */
#include "eight_ball/TableCensus.h"

#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/support/Errors.h"
#include "engine/math/Bounds.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "pockets/PocketDetector.h"
#include "table_physics/SimpleRailBounce.h"
#include "table_physics/TriggerRailBounce.h"

#include <algorithm>
#include <vector>

namespace Lumora {

namespace {

// The name must start with "Ball" and the object must have a Rigidbody before the number is
// parsed. A name the parser rejects gives no ball instead of an error, and the range check keeps
// the number a valid index into _balls.
std::optional<int> BallNumber(const Engine::SceneObject& o) {
    if (o.name().rfind("Ball", 0) != 0 || !o.GetComponent<Engine::Rigidbody>())
        return std::nullopt;
    try {
        const int n = PocketDetector::BallNumberFromName(o.name());
        if (n >= 0 && n <= 15)
            return n;
    } catch (const Engine::EngineError&) {
        // Not a ball: the table has other bodies named like "BallTray".
    }
    return std::nullopt;
}

} // namespace

TableCensus TableCensus::Of(const Engine::Scene& scene) {
    TableCensus c;
    bool anyCushion = false;
    std::vector<Engine::Bounds> cushionBounds;
    scene.VisitHierarchy([&](Engine::SceneObject& o) {
        if (const auto n = BallNumber(o)) {
            auto* body = o.GetComponent<Engine::Rigidbody>();
            // If two bodies share a number, Ball() returns the one visited last, while BallOfBody
            // knows both.
            c._balls[static_cast<size_t>(*n)] = body;
            c._ballOfBody[body->GetInstanceId()] = *n;
        }
        if (!o.GetComponent<SimpleRailBounce>() && !o.GetComponent<TriggerRailBounce>())
            return;
        for (Engine::Collider* collider : o.GetComponents<Engine::Collider>()) {
            c._cushions.insert(collider->GetInstanceId());
            const Engine::Bounds b = collider->bounds();
            cushionBounds.push_back(b);
            // The first box sets the bounds outright; merging it with the initial vectors would
            // stretch them to a point that belongs to no cushion.
            c._min = anyCushion ? Engine::Vector3::Min(c._min, b.min()) : b.min();
            c._max = anyCushion ? Engine::Vector3::Max(c._max, b.max()) : b.max();
            anyCushion = true;
        }
    });
    c.FindCloth(cushionBounds);
    if (!c._balls[0])
        throw Engine::MissingComponentError(
            "no cue ball: a table needs a ball object whose name contains \"BallCue\", with a Rigidbody");
    if (!anyCushion)
        throw Engine::MissingComponentError(
            "no cushion: a table needs cushion colliders carrying SimpleRailBounce or TriggerRailBounce");
    return c;
}

// Each cushion runs along the longer side of its box; its inner face is the one toward the table's middle.
void TableCensus::FindCloth(const std::vector<Engine::Bounds>& cushions) {
    const Engine::Vector3 middle = (_min + _max) * 0.5f;
    // Starts from the outer bounds and only tightens. With the middle at x = 0, a cushion spanning
    // x from -1.0 to -0.9 raises _clothMin.x from -1.0 to -0.9; of several on one side, the
    // innermost face wins.
    _clothMin = _min;
    _clothMax = _max;
    for (const Engine::Bounds& b : cushions) {
        if (b.extents.x < b.extents.z) {
            if (b.center.x < middle.x)
                _clothMin.x = std::max(_clothMin.x, b.max().x);
            else
                _clothMax.x = std::min(_clothMax.x, b.min().x);
        } else if (b.center.z < middle.z) {
            _clothMin.z = std::max(_clothMin.z, b.max().z);
        } else {
            _clothMax.z = std::min(_clothMax.z, b.min().z);
        }
    }
}

std::optional<int> TableCensus::BallOfBody(uint64_t bodyInstanceId) const {
    const auto it = _ballOfBody.find(bodyInstanceId);
    if (it == _ballOfBody.end())
        return std::nullopt;
    return it->second;
}

Engine::Rigidbody* TableCensus::Ball(int number) const {
    // at() throws std::out_of_range for a number outside 0..15, a negative one included, since the
    // cast makes it very large.
    return _balls.at(static_cast<size_t>(number)).Get();
}

// Points exactly on an edge count as inside, and height is ignored, so a ball that has fallen
// straight down still passes; callers test p.y themselves.
bool TableCensus::OverTheTable(const Engine::Vector3& p) const {
    return p.x >= _min.x && p.x <= _max.x && p.z >= _min.z && p.z <= _max.z;
}

} // namespace Lumora
