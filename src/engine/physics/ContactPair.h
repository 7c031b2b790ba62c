#pragma once

#include "engine/core/support/Errors.h"
#include "engine/physics/ContactPairPoint.h"

#include <cstdint>

namespace Engine {

// Two colliders in contact during a physics step, in the global contact event. `colliderInstanceId` is on
// the header's first body, `otherColliderInstanceId` on its other body. isCollisionEnter: the pair was not in
// contact in the previous physics step. The points are those of the first sub-step of this step in which
// the pair touched. Plain data: jobs on worker threads may read it until the next physics step starts.
struct ContactPair {
    uint64_t colliderInstanceId;
    uint64_t otherColliderInstanceId;
    bool isCollisionEnter;
    int contactCount;
    const ContactPairPoint* points;

    const ContactPairPoint& GetContactPoint(int index) const {
        ENGINE_ASSERT(index >= 0 && index < contactCount, "contact point index out of range");
        return points[index];
    }
};

} // namespace Engine
