#include "engine/net/NetworkTransform.h"

#include "engine/core/runtime/Time.h"
#include "engine/core/objects/Transform.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkObject.h"
#include "engine/net/internal/NetWire.h"

#include <cmath>

namespace Engine {

bool NetworkTransform::CanCommitToTransform() const {
    if (handoverPending)
        return false;
    return IsServerAuthoritative() ? IsServer() : IsOwner();
}

NetPose NetworkTransform::CurrentPose() const {
    const Transform& t = transform();
    return {t.localPosition(), t.localRotation(), t.localScale()};
}

NetPose NetworkTransform::LatestPose() const {
    return _following ? _to : CurrentPose();
}

void NetworkTransform::Apply(const NetPose& pose) {
    Transform& t = transform();
    t.SetLocalPosition(pose.position);
    t.SetLocalRotation(pose.rotation);
    t.SetLocalScale(pose.scale);
}

uint8_t NetworkTransform::TakeChanges(NetPose& pose) {
    pose = CurrentPose();
    uint8_t mask = 0;
    if (Vector3::Distance(pose.position, _lastSent.position) > _positionThreshold)
        mask |= Wire::PositionField;
    if (Quaternion::Angle(pose.rotation, _lastSent.rotation) > _rotationThreshold)
        mask |= Wire::RotationField;
    if (Vector3::Distance(pose.scale, _lastSent.scale) > _scaleThreshold)
        mask |= Wire::ScaleField;
    if (mask & Wire::PositionField)
        _lastSent.position = pose.position;
    if (mask & Wire::RotationField)
        _lastSent.rotation = pose.rotation;
    if (mask & Wire::ScaleField)
        _lastSent.scale = pose.scale;
    return mask;
}

void NetworkTransform::Receive(const NetPose& pose, uint8_t mask, bool snap) {
    NetPose target = LatestPose();
    if (mask & Wire::PositionField)
        target.position = pose.position;
    if (mask & Wire::RotationField)
        target.rotation = pose.rotation;
    if (mask & Wire::ScaleField)
        target.scale = pose.scale;
    _lastSent = target;
    if (snap || !_interpolate) {
        _following = false;
        Apply(target);
        return;
    }
    _from = CurrentPose();
    _to = target;
    _t = 0;
    _following = true;
}

void NetworkTransform::Settle() {
    _following = false;
    _lastSent = CurrentPose();
    restPending = false;
}

void NetworkTransform::OwnershipMoved(const NetPose& latest) {
    if (CanCommitToTransform()) {
        // Take over from where the session is, not from a pose still on its way here.
        _following = false;
        Apply(latest);
        _lastSent = latest;
    } else if (!IsServerAuthoritative()) {
        Receive(latest, Wire::AllPoseFields, false);
    }
}

void NetworkTransform::OnUpdate() {
    if (!_following)
        return;
    if (CanCommitToTransform()) {
        _following = false;
        return;
    }
    NetworkManager* m = networkManager();
    float rate = m ? m->tickRate() : 30.0f;
    _t += Time::deltaTime() * rate;
    float k = _t >= 1 ? 1.0f : _t;
    Transform& t = transform();
    t.SetLocalPosition(Vector3::Lerp(_from.position, _to.position, k));
    t.SetLocalRotation(Quaternion::Slerp(_from.rotation, _to.rotation, k));
    t.SetLocalScale(Vector3::Lerp(_from.scale, _to.scale, k));
    if (_t >= 1)
        _following = false;
}

} // namespace Engine
