#pragma once

#include "engine/math/Vector3.h"

#include <cstdint>

// What AddForceJob finds for one contact pair header: the two bodies' instance ids (0 for a side without
// a body) and the mean normal of the contacts that began in the step (zero when none began). 20 bytes: the
// job is bound by the bytes it moves, and the ids of a process's objects fit 32 bits (AddForceJob checks).
struct JobResultStruct {
    int32_t ThisInstanceID;
    int32_t OtherInstanceID;
    Engine::Vector3 AverageNormal;
};
