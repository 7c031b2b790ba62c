#pragma once

#include "engine/core/objects/Ref.h"
#include "engine/math/Vector3.h"

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Engine {
struct Bounds;
class Rigidbody;
class Scene;
} // namespace Engine

namespace Lumora {

// A ball's radius on the shipped table, in metres at scale 1 (the tables this game plays are not scaled).
inline constexpr float BallRadius = 0.028575f;

// The balls and cushions of the table in a scene, found once: balls are the bodies named "Ball01".."Ball15"
// or containing "BallCue" (the pockets' naming rule), cushions the colliders of objects carrying a cushion
// rule (SimpleRailBounce or TriggerRailBounce). The table's horizontal extent is the cushions' bounds.
// Main thread only.
class TableCensus {
public:
    // Throws Engine::MissingComponentError naming what is missing when the scene has no cue ball or no
    // cushion.
    static TableCensus Of(const Engine::Scene& scene);

    // The ball number of a body instance id, if it is a ball.
    std::optional<int> BallOfBody(uint64_t bodyInstanceId) const;
    bool IsCushion(uint64_t colliderInstanceId) const { return _cushions.contains(colliderInstanceId); }
    // The body of ball `number` (0..15), or null when the scene has none or it is gone.
    Engine::Rigidbody* Ball(int number) const;
    // Inside the cushions' outer edges, horizontally.
    bool OverTheTable(const Engine::Vector3& p) const;
    // The cloth inside the cushions' inner faces (x and z; y unused), for a table square to the world's axes.
    Engine::Vector3 clothMin() const { return _clothMin; }
    Engine::Vector3 clothMax() const { return _clothMax; }
    // The slate's top is at least this high; below it a ball has dropped (into a pocket, or off the table).
    float lowestCushion() const { return _min.y; }

private:
    void FindCloth(const std::vector<Engine::Bounds>& cushions);

    std::array<Engine::Ref<Engine::Rigidbody>, 16> _balls;
    std::unordered_map<uint64_t, int> _ballOfBody;
    std::unordered_set<uint64_t> _cushions;
    Engine::Vector3 _min, _max;
    Engine::Vector3 _clothMin, _clothMax;
};

} // namespace Lumora
