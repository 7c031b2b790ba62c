#pragma once

#include "engine/net/NetReader.h"
#include "engine/net/NetWriter.h"

namespace Engine {

// A local pose as it travels: position, rotation, scale (10 floats, 40 bytes).
struct NetPose {
    Vector3 position{};
    Quaternion rotation{};
    Vector3 scale{1, 1, 1};

    void Write(NetWriter& w) const {
        w.Vec3(position);
        w.Quat(rotation);
        w.Vec3(scale);
    }
    bool Read(NetReader& r) { return r.Vec3(position) && r.Quat(rotation) && r.Vec3(scale); }
};

} // namespace Engine
