/*
 * Stores a local position, rotation and scale and derives the rest on request. World getters and
 * the point, vector and direction conversions go through the parents' transforms, so they follow a
 * change made to an ancestor without being notified, at a cost that grows with depth. World
 * setters convert back and store a local value; the scale has a world getter but no world setter.
 */
#pragma once

#include "engine/core/objects/Component.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vector3.h"

namespace Engine {

// Local pose relative to the parent object and the world pose derived through the parents.
// Left-handed, y up, z forward. Setting a world value writes the local pose.
class Transform : public Component {
public:
    Vector3 localPosition() const { return _localPosition; }
    Quaternion localRotation() const { return _localRotation; }
    Vector3 localScale() const { return _localScale; }
    void SetLocalPosition(const Vector3& value) { _localPosition = value; }
    // Normalised on the way in, so that repeated Rotate calls do not let rounding errors pile up.
    void SetLocalRotation(const Quaternion& value) { _localRotation = value.Normalized(); }
    void SetLocalScale(const Vector3& value) { _localScale = value; }
    Vector3 localEulerAngles() const { return _localRotation.eulerAngles(); }
    void SetLocalEulerAngles(const Vector3& degrees) { _localRotation = Quaternion::Euler(degrees); }

    Vector3 position() const;
    Quaternion rotation() const;
    Vector3 lossyScale() const;
    Vector3 eulerAngles() const { return rotation().eulerAngles(); }
    void SetPosition(const Vector3& world);
    void SetRotation(const Quaternion& world);
    void SetPositionAndRotation(const Vector3& position, const Quaternion& rotation);

    Matrix4x4 localToWorldMatrix() const;
    // Composes and inverts the matrix on each call; a loop over points can hold on to the result.
    Matrix4x4 worldToLocalMatrix() const { return localToWorldMatrix().Inverse(); }

    Vector3 TransformPoint(const Vector3& local) const {
        return localToWorldMatrix().MultiplyPoint3x4(local);
    }
    Vector3 InverseTransformPoint(const Vector3& world) const {
        return worldToLocalMatrix().MultiplyPoint3x4(world);
    }
    // Vectors are scaled and rotated; directions only rotated.
    Vector3 TransformVector(const Vector3& local) const { return localToWorldMatrix().MultiplyVector(local); }
    Vector3 InverseTransformVector(const Vector3& world) const {
        return worldToLocalMatrix().MultiplyVector(world);
    }
    Vector3 TransformDirection(const Vector3& local) const { return rotation() * local; }
    Vector3 InverseTransformDirection(const Vector3& world) const {
        return Quaternion::Inverse(rotation()) * world;
    }

    Vector3 forward() const { return rotation() * Vector3::forward(); }
    Vector3 up() const { return rotation() * Vector3::up(); }
    Vector3 right() const { return rotation() * Vector3::right(); }

    // Moves along world axes, whereas Rotate below turns about the object's own: its step is
    // multiplied on the right of the local rotation.
    void Translate(const Vector3& world) { SetPosition(position() + world); }
    void Rotate(const Vector3& eulerDegrees) {
        SetLocalRotation(_localRotation * Quaternion::Euler(eulerDegrees));
    }
    void LookAt(const Vector3& worldTarget, const Vector3& worldUp = Vector3::up());

    Transform* parent() const;

private:
    Vector3 _localPosition{};
    Quaternion _localRotation{};
    // Starts at one, since a zero scale would flatten everything below and leave the matrix
    // without an inverse.
    Vector3 _localScale{1, 1, 1};
};

} // namespace Engine
