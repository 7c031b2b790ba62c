#pragma once

#include "engine/core/support/Errors.h"
#include "engine/jobs/NativeArray.h"
#include "engine/physics/ContactPairHeader.h"
#include "table_physics/JobResultStruct.h"

#include <cstdint>

// Averages, per contact pair header, the normals of the contact points whose pair began in the step. Each
// index reads only its header and writes only its own result, so batches run without locks.
struct AddForceJob {
    Engine::NativeArray<Engine::ContactPairHeader>::ReadOnly CollisionPairs;
    Engine::NativeArray<JobResultStruct>* Results;

    void Execute(int index) const {
        const Engine::ContactPairHeader& header = CollisionPairs[index];
        Engine::Vector3 sum{};
        int count = 0;
        for (int p = 0; p < header.pairCount; ++p) {
            const Engine::ContactPair& pair = header.GetContactPair(p);
            if (!pair.isCollisionEnter)
                continue;
            for (int k = 0; k < pair.contactCount; ++k)
                sum += pair.GetContactPoint(k).normal;
            count += pair.contactCount;
        }
        if (count != 0)
            sum /= static_cast<float>(count);
        ENGINE_ASSERT(header.bodyInstanceId <= INT32_MAX && header.otherBodyInstanceId <= INT32_MAX,
                      "a body instance id beyond 32 bits cannot go into a contact result");
        (*Results)[index] = JobResultStruct{static_cast<int32_t>(header.bodyInstanceId),
                                            static_cast<int32_t>(header.otherBodyInstanceId), sum};
    }
};
