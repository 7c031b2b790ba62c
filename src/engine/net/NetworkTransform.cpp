/*
 * Replicates a local pose. On the writing peer, TakeChanges picks the fields that moved past their
 * thresholds; on the others, Receive sets a target and OnUpdate lets Follow blend towards it. Both
 * sides share the last-sent pose, so a peer that takes over writing compares against what the
 * session already knows.
 */
#include "engine/net/NetworkTransform.h"

#include "engine/core/runtime/Time.h"
#include "engine/core/objects/Transform.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkObject.h"
#include "engine/net/internal/NetPoseReplica.h"
#include "engine/net/internal/NetWire.h"

#include <cmath>

namespace Engine {

NetworkTransform::NetworkTransform() : _replica(std::make_unique<NetPoseReplica>(*this)) {}

NetworkTransform::~NetworkTransform() = default;

NetPoseReplica& ReplicaOf(NetworkTransform& transform) {
    return *transform._replica;
}

bool NetworkTransform::CanCommitToTransform() const {
    // While a handover is pending this peer may not write, whichever side has authority.
    if (_replica->handoverPending)
        return false;
    return IsServerAuthoritative() ? IsServer() : IsOwner();
}

NetPose NetworkTransform::CurrentPose() const {
    const Transform& t = transform();
    return {t.localPosition(), t.localRotation(), t.localScale()};
}

NetPose NetworkTransform::LatestPose() const {
    return _replica->following() ? _replica->target() : CurrentPose();
}

void NetworkTransform::OnUpdate() {
    if (!_replica->following())
        return;
    NetworkManager* m = networkManager();
    // Without a manager the blend runs at 30 ticks per second, the same value as the manager's
    // default rate.
    _replica->Follow(Time::deltaTime(), m ? m->tickRate() : 30.0f);
}

void NetPoseReplica::Apply(const NetPose& pose) {
    Transform& t = _owner.transform();
    t.SetLocalPosition(pose.position);
    t.SetLocalRotation(pose.rotation);
    t.SetLocalScale(pose.scale);
}

// Compares with the last sent values, not the last call's, so slow drift adds up. With a threshold
// of 0.001 and steps of 0.0004, the third call sees 0.0012 and reports the position. Only reported
// fields move the baseline, though the whole current pose is handed out.
uint8_t NetPoseReplica::TakeChanges(NetPose& pose) {
    pose = _owner.CurrentPose();
    uint8_t mask = 0;
    if (Vector3::Distance(pose.position, _lastSent.position) > _owner._positionThreshold)
        mask |= Wire::PositionField;
    if (Quaternion::Angle(pose.rotation, _lastSent.rotation) > _owner._rotationThreshold)
        mask |= Wire::RotationField;
    if (Vector3::Distance(pose.scale, _lastSent.scale) > _owner._scaleThreshold)
        mask |= Wire::ScaleField;
    if (mask & Wire::PositionField)
        _lastSent.position = pose.position;
    if (mask & Wire::RotationField)
        _lastSent.rotation = pose.rotation;
    if (mask & Wire::ScaleField)
        _lastSent.scale = pose.scale;
    return mask;
}

void NetPoseReplica::Receive(const NetPose& pose, uint8_t mask, bool snap) {
    // Fields absent from the mask keep heading for their earlier target instead of freezing at the
    // half-blended value.
    NetPose target = _owner.LatestPose();
    if (mask & Wire::PositionField)
        target.position = pose.position;
    if (mask & Wire::RotationField)
        target.rotation = pose.rotation;
    if (mask & Wire::ScaleField)
        target.scale = pose.scale;
    _lastSent = target;
    if (snap || !_owner._interpolate) {
        _following = false;
        Apply(target);
        return;
    }
    // Each new target restarts the blend from where the object is now, so an unfinished blend
    // causes no jump.
    _from = _owner.CurrentPose();
    _to = target;
    _t = 0;
    _following = true;
}

// Makes the current pose the baseline, so that only later movement counts as a change.
void NetPoseReplica::Settle() {
    _following = false;
    _lastSent = _owner.CurrentPose();
    restPending = false;
}

void NetPoseReplica::OwnershipMoved(const NetPose& latest) {
    if (_owner.CanCommitToTransform()) {
        // Take over from where the session is, not from a pose still on its way here.
        _following = false;
        Apply(latest);
        _lastSent = latest;
    } else if (!_owner.IsServerAuthoritative()) {
        Receive(latest, Wire::AllPoseFields, false);
    }
}

// Blends over one tick, always from the fixed start pose. At rate 30 a frame of 1/60 s adds 0.5,
// so two frames complete it; a frame of 0.1 s gives 3, which is clamped to 1 and lands exactly on
// the target.
void NetPoseReplica::Follow(float deltaTime, float rate) {
    // A peer that has gained write access must stop here, or the old target would overwrite its
    // own movement.
    if (_owner.CanCommitToTransform()) {
        _following = false;
        return;
    }
    _t += deltaTime * rate;
    float k = _t >= 1 ? 1.0f : _t;
    Transform& t = _owner.transform();
    t.SetLocalPosition(Vector3::Lerp(_from.position, _to.position, k));
    t.SetLocalRotation(Quaternion::Slerp(_from.rotation, _to.rotation, k));
    t.SetLocalScale(Vector3::Lerp(_from.scale, _to.scale, k));
    if (_t >= 1)
        _following = false;
}

} // namespace Engine
