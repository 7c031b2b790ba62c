#pragma once

#include "engine/core/support/Errors.h"
#include "engine/physics/ContactPair.h"

#include <cstdint>

namespace Engine {

// The contacts between two bodies in one physics step, in the global contact event (PhysicsWorld::
// contactEvent). bodyInstanceId and otherBodyInstanceId are Rigidbody instance ids, 0 for a side without a
// body (a static collider); a static side is always the other one. Every point normal of its pairs points
// from the other body toward the first. Plain data, valid until the next physics step starts.
struct ContactPairHeader {
    uint64_t bodyInstanceId;
    uint64_t otherBodyInstanceId;
    int pairCount;
    const ContactPair* pairs;

    const ContactPair& GetContactPair(int index) const {
        ENGINE_ASSERT(index >= 0 && index < pairCount, "contact pair index out of range");
        return pairs[index];
    }
};

} // namespace Engine
