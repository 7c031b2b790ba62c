#pragma once

#include "engine/jobs/NativeArray.h"
#include "engine/physics/ContactPairHeader.h"
#include "table_physics/JobResultStruct.h"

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
        (*Results)[index] = JobResultStruct{header.bodyInstanceId, header.otherBodyInstanceId, sum};
    }
};
