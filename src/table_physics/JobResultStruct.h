#pragma once

#include "engine/math/Vector3.h"

#include <cstdint>

// What AddForceJob finds for one contact pair header: the two bodies' instance ids (0 for a side without
// a body) and the mean normal of the contacts that began in the step (zero when none began).
struct JobResultStruct {
    uint64_t ThisInstanceID;
    uint64_t OtherInstanceID;
    Engine::Vector3 AverageNormal;
};
