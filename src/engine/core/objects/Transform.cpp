/*
 * Works out world poses by recursing through the parents on each call, with nothing cached, and
 * turns world values back into local ones for the setters. A root's local pose is its world pose.
 */
#include "engine/core/objects/Transform.h"

#include "engine/core/objects/SceneObject.h"

namespace Engine {

Transform* Transform::parent() const {
    SceneObject* p = sceneObject().parent();
    return p ? &p->transform() : nullptr;
}

Matrix4x4 Transform::localToWorldMatrix() const {
    Matrix4x4 local = Matrix4x4::TRS(_localPosition, _localRotation, _localScale);
    Transform* p = parent();
    return p ? p->localToWorldMatrix() * local : local;
}

Vector3 Transform::position() const {
    Transform* p = parent();
    return p ? p->TransformPoint(_localPosition) : _localPosition;
}

Quaternion Transform::rotation() const {
    Transform* p = parent();
    return p ? p->rotation() * _localRotation : _localRotation;
}

Vector3 Transform::lossyScale() const {
    Transform* p = parent();
    if (!p)
        return _localScale;
    return Vector3::Scale(p->lossyScale(), _localScale);
}

void Transform::SetPosition(const Vector3& world) {
    Transform* p = parent();
    _localPosition = p ? p->InverseTransformPoint(world) : world;
}

void Transform::SetRotation(const Quaternion& world) {
    Transform* p = parent();
    // Since world = parent * local, the parent's inverse goes on the left; quaternion products do
    // not commute.
    _localRotation = (p ? Quaternion::Inverse(p->rotation()) * world : world).Normalized();
}

void Transform::SetPositionAndRotation(const Vector3& position, const Quaternion& rotation) {
    SetPosition(position);
    SetRotation(rotation);
}

void Transform::LookAt(const Vector3& worldTarget, const Vector3& worldUp) {
    Vector3 dir = worldTarget - position();
    // A squared length, so a target within 1e-6 units leaves the rotation as it is: it gives no
    // usable direction.
    if (dir.SqrMagnitude() < 1e-12f)
        return;
    SetRotation(Quaternion::LookRotation(dir, worldUp));
}

} // namespace Engine
