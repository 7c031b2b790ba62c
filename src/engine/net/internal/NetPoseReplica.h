#pragma once

#include "engine/net/NetPose.h"

#include <cstdint>

namespace Engine {

class NetworkTransform;

// What a network transform's replication keeps between ticks: the pose last sent (or received), and the
// pose it is moving towards. Engine-internal: the session, its inbox and handovers drive it, on the
// manager's thread; the transform's public face answers from it.
class NetPoseReplica {
public:
    explicit NetPoseReplica(NetworkTransform& owner) : _owner(owner) {}

    // Which parts (Wire::PoseField bits) moved beyond the thresholds since the last send; remembers them as
    // sent.
    uint8_t TakeChanges(NetPose& pose);
    // A received pose (the parts in `mask`, Wire::PoseField bits); jumps there when `snap`, else moves there
    // over one tick.
    void Receive(const NetPose& pose, uint8_t mask, bool snap);
    // Spawned or re-parented here: the current pose counts as sent, nothing is being followed.
    void Settle();
    // After an ownership change, with the server's latest pose.
    void OwnershipMoved(const NetPose& latest);
    // One frame's step towards the followed pose; `rate` is the manager's tick rate.
    void Follow(float deltaTime, float rate);

    bool following() const { return _following; }
    const NetPose& target() const { return _to; }

    // Sent poses since the last reliable one: a receiver that lost the last one still gets where it rests.
    bool restPending = false;
    // On the server while ownership moves away from a client: nobody writes until its final pose is in.
    bool handoverPending = false;

private:
    void Apply(const NetPose& pose);

    NetworkTransform& _owner;
    NetPose _lastSent;
    NetPose _from;
    NetPose _to;
    float _t = 1;
    bool _following = false;
};

// The replication behind a network transform.
NetPoseReplica& ReplicaOf(NetworkTransform& transform);

} // namespace Engine
