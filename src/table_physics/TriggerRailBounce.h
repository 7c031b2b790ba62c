#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/reflection/TypeRegistry.h"
#include "engine/math/Vector3.h"
#include "table_physics/Impact.h"

#include <vector>

namespace Engine {
class BoxCollider;
class Collider;
class Rigidbody;
} // namespace Engine

// A cushion whose box collider is a trigger: the engine does not bounce the ball, this rule does. On
// trigger entry the ball's horizontal velocity is mirrored about the normal from the ball centre toward the
// nearest point of the cushion box, and scaled by sqrt(energyMultiplier); the vertical velocity stays. When
// the ball's nearest face now is another than as the step began (it went deep or through), the face and
// centre of the step's start count. A ball past the point of touch is put back in front of the face by its
// travel since, mirrored; a ball that stays in touch and moves into the cushion again (pushed by others)
// rebounds again. Each rebound is logged, drawn as four rays (45 s) and kept in impacts().
// Main thread only.
class TriggerRailBounce : public Engine::Behaviour {
public:
    // The point of the cushion box's surface nearest to `point` (world space in and out). A point inside
    // the box goes to its nearest face. Faces are tried in the order -z, -x, -y, +z, +x, +y; of equally
    // near faces the earlier one wins.
    Engine::Vector3 PointOnSurfaceClostestTo(const Engine::Vector3& point) const;

    const std::vector<Impact>& impacts() const { return _impacts; }

    void OnTriggerEnter(Engine::Collider& other) override;
    void OnTriggerStay(Engine::Collider& other) override;

    static void Describe(Engine::TypeBuilder<TriggerRailBounce>& t);

    // Factor on the kinetic energy of the horizontal motion; 0 and above. Unset it is 0, which stops the
    // ball at the first touch.
    float energyMultiplier = 0;

private:
    void Rebound(Engine::Rigidbody& body, Engine::Collider& ball);
    bool StartOutside(const Engine::Vector3& position, const Engine::Vector3& h, Engine::Vector3& start) const;
    // Whether `point` (world) lies strictly inside the cushion box.
    bool Inside(const Engine::Vector3& point) const;
    // PointOnSurfaceClostestTo, also telling which face (index into the face list).
    Engine::Vector3 NearestPoint(const Engine::Vector3& point, int& face) const;
    void PutBackInFront(Engine::Rigidbody& body, const Engine::Collider& ball, const Engine::Vector3& start,
                        const Engine::Vector3& startContact, float k);

    std::vector<Impact> _impacts;
};
