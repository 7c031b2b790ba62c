#pragma once

#include "engine/core/reflection/TypeRegistry.h"
#include "engine/net/NetPose.h"
#include "engine/net/NetworkBehaviour.h"

#include <memory>

namespace Engine {

class NetPoseReplica;

// Replicates its object's local pose. The authority (the server, or the owner when
// OnIsServerAuthoritative answers false) sends what changed at the manager's tick rate; the others move
// towards each received pose over one tick. When ownership moves, the new owner starts from the latest
// pose the server has, and poses sent under the previous owner are dropped, so the object does not jump
// back.
class NetworkTransform : public NetworkBehaviour {
public:
    static void Describe(TypeBuilder<NetworkTransform>& t) {
        t.Name("Engine.NetworkTransform");
        DescribeFields(t);
    }
    // The serialised fields, for a subclass's Describe (which names its own type, then calls this).
    template <class T> static void DescribeFields(TypeBuilder<T>& t) {
        t.Field("ownerAuthoritative", &NetworkTransform::_ownerAuthoritative);
        t.Field("interpolate", &NetworkTransform::_interpolate);
        t.Field("positionThreshold", &NetworkTransform::_positionThreshold, AtLeast(0));
        t.Field("rotationThreshold", &NetworkTransform::_rotationThreshold, AtLeast(0));
        t.Field("scaleThreshold", &NetworkTransform::_scaleThreshold, AtLeast(0));
    }

    // True: the server writes the pose. The field `ownerAuthoritative` answers false; subclasses may
    // decide otherwise.
    virtual bool OnIsServerAuthoritative() const { return !_ownerAuthoritative; }
    bool IsServerAuthoritative() const { return OnIsServerAuthoritative(); }
    // Whether this peer writes the pose.
    bool CanCommitToTransform() const;
    bool interpolate() const { return _interpolate; }
    void SetInterpolate(bool value) { _interpolate = value; }

    void OnUpdate() override;

    // The local pose now.
    NetPose CurrentPose() const;
    // Where the object is heading: the last received pose while following one, else the current pose.
    NetPose LatestPose() const;

    NetworkTransform();
    ~NetworkTransform() override;

private:
    // The replication itself is the network layer's (internal/NetPoseReplica.h).
    friend class NetPoseReplica;
    friend NetPoseReplica& ReplicaOf(NetworkTransform& transform);

    bool _ownerAuthoritative = false;
    bool _interpolate = true;
    float _positionThreshold = 0.001f;
    float _rotationThreshold = 0.01f; // degrees
    float _scaleThreshold = 0.001f;
    std::unique_ptr<NetPoseReplica> _replica;
};

} // namespace Engine
