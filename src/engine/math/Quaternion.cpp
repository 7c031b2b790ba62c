#include "engine/math/Quaternion.h"

#include <cmath>
#include <ostream>

namespace Engine {

namespace {

// Rotation whose columns are the orthonormal basis (right, up, forward).
Quaternion FromBasis(Vector3 r, Vector3 u, Vector3 f) {
    const float m00 = r.x, m01 = u.x, m02 = f.x;
    const float m10 = r.y, m11 = u.y, m12 = f.y;
    const float m20 = r.z, m21 = u.z, m22 = f.z;
    const float trace = m00 + m11 + m22;
    Quaternion q;
    // Divide by the largest of the four candidates to stay accurate near 180 degree turns.
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    return q.Normalized();
}

float WrapDegrees(double degrees) {
    double wrapped = std::fmod(degrees, 360.0);
    if (wrapped < 0.0) {
        wrapped += 360.0;
    }
    float result = static_cast<float>(wrapped);
    // Tiny negatives wrap to 360 - epsilon, which may round to 360 in float; -0 should read as 0.
    if (result >= 360.0f || result == 0.0f) {
        result = 0.0f;
    }
    return result;
}

Quaternion Negated(Quaternion q) {
    return {-q.x, -q.y, -q.z, -q.w};
}

} // namespace

Quaternion Quaternion::Euler(float xDegrees, float yDegrees, float zDegrees) {
    return AngleAxis(yDegrees, Vector3::up()) * AngleAxis(xDegrees, Vector3::right()) *
           AngleAxis(zDegrees, Vector3::forward());
}

Vector3 Quaternion::eulerAngles() const {
    // Expanding qy * qx * qz in half angles X, Y, Z gives
    //   (w + x) + i(y - z) = (cos X + sin X) e^{i(Y - Z)}
    //   (w - x) + i(y + z) = (cos X - sin X) e^{i(Y + Z)}
    // which stays well conditioned right up to the gimbal lock at x = +-90, where one of the two
    // magnitudes vanishes (reading the angles off the rotation matrix loses degrees there).
    const Quaternion n = Normalized();
    const double qx = n.x, qy = n.y, qz = n.z, qw = n.w;
    const double m1 = std::hypot(qw + qx, qy - qz);
    const double m2 = std::hypot(qw - qx, qy + qz);
    const double ex = 2.0 * std::atan2(m1 - m2, m1 + m2);
    double ey = 0.0;
    double ez = 0.0;
    if (m2 < 1e-6) { // x = +90: only y - z is defined; z = 0
        ey = 2.0 * std::atan2(qy - qz, qw + qx);
    } else if (m1 < 1e-6) { // x = -90: only y + z is defined; z = 0
        ey = 2.0 * std::atan2(qy + qz, qw - qx);
    } else {
        const double difference = std::atan2(qy - qz, qw + qx); // (y - z) / 2
        const double sum = std::atan2(qy + qz, qw - qx);        // (y + z) / 2
        ey = sum + difference;
        ez = sum - difference;
    }
    constexpr double rad2deg = 180.0 / 3.14159265358979323846;
    return {WrapDegrees(ex * rad2deg), WrapDegrees(ey * rad2deg), WrapDegrees(ez * rad2deg)};
}

Quaternion Quaternion::AngleAxis(float angleDegrees, Vector3 axis) {
    const Vector3 n = axis.Normalized();
    if (n.SqrMagnitude() == 0.0f) {
        return identity();
    }
    const float half = angleDegrees * Mathf::Deg2Rad * 0.5f;
    const float s = std::sin(half);
    return {n.x * s, n.y * s, n.z * s, std::cos(half)};
}

void Quaternion::ToAngleAxis(float& angleDegrees, Vector3& axis) const {
    Quaternion n = Normalized();
    if (n.w < 0.0f) {
        n = Negated(n);
    }
    const float s = std::sqrt(Mathf::Max(0.0f, 1.0f - n.w * n.w));
    angleDegrees = 2.0f * std::acos(Mathf::Clamp(n.w, -1.0f, 1.0f)) * Mathf::Rad2Deg;
    axis = s < 1e-6f ? Vector3::right() : Vector3{n.x / s, n.y / s, n.z / s};
}

Quaternion Quaternion::LookRotation(Vector3 forward, Vector3 up) {
    const Vector3 f = forward.Normalized();
    if (f.SqrMagnitude() == 0.0f) {
        return identity();
    }
    const Vector3 r = Vector3::Cross(up, f).Normalized();
    if (r.SqrMagnitude() == 0.0f) {
        return FromToRotation(Vector3::forward(), f);
    }
    return FromBasis(r, Vector3::Cross(f, r), f);
}

Quaternion Quaternion::FromToRotation(Vector3 from, Vector3 to) {
    // Half-way quaternion (a x b, 1 + a.b) of the unit directions, normalised. In double so nearly
    // opposite directions, where both parts shrink towards zero, keep their direction.
    const double fromLength =
        std::sqrt(double{from.x} * from.x + double{from.y} * from.y + double{from.z} * from.z);
    const double toLength = std::sqrt(double{to.x} * to.x + double{to.y} * to.y + double{to.z} * to.z);
    if (fromLength < 1e-5 || toLength < 1e-5) {
        return identity();
    }
    const double ax = from.x / fromLength, ay = from.y / fromLength, az = from.z / fromLength;
    const double bx = to.x / toLength, by = to.y / toLength, bz = to.z / toLength;
    const double cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
    const double w = 1.0 + (ax * bx + ay * by + az * bz);
    const double length = std::sqrt(cx * cx + cy * cy + cz * cz + w * w);
    if (length < 1e-12) {
        // Opposite: any perpendicular axis works; prefer the vertical so upright things stay upright.
        const Vector3 a = from.Normalized();
        Vector3 axis = Vector3::ProjectOnPlane(Vector3::up(), a).Normalized();
        if (axis.SqrMagnitude() == 0.0f) {
            axis = Vector3::ProjectOnPlane(Vector3::right(), a).Normalized();
        }
        return {axis.x, axis.y, axis.z, 0.0f};
    }
    return Quaternion{static_cast<float>(cx / length), static_cast<float>(cy / length),
                      static_cast<float>(cz / length), static_cast<float>(w / length)}
        .Normalized();
}

Quaternion Quaternion::Inverse(Quaternion q) {
    const float sqrMag = Dot(q, q);
    if (sqrMag < 1e-30f) {
        return {-q.x, -q.y, -q.z, q.w};
    }
    return {-q.x / sqrMag, -q.y / sqrMag, -q.z / sqrMag, q.w / sqrMag};
}

float Quaternion::Angle(Quaternion a, Quaternion b) {
    const float d = Mathf::Min(Mathf::Abs(Dot(a, b)), 1.0f);
    return d > 1.0f - 1e-6f ? 0.0f : 2.0f * std::acos(d) * Mathf::Rad2Deg;
}

Quaternion Quaternion::Slerp(Quaternion a, Quaternion b, float t) {
    return SlerpUnclamped(a, b, Mathf::Clamp01(t));
}

Quaternion Quaternion::SlerpUnclamped(Quaternion a, Quaternion b, float t) {
    float cosine = Dot(a, b);
    if (cosine < 0.0f) {
        b = Negated(b);
        cosine = -cosine;
    }
    float wa = 1.0f - t;
    float wb = t;
    // Nearly the same rotation: sin(theta) vanishes, linear is exact enough.
    if (cosine < 0.9995f) {
        const float theta = std::acos(cosine);
        const float sinTheta = std::sin(theta);
        wa = std::sin((1.0f - t) * theta) / sinTheta;
        wb = std::sin(t * theta) / sinTheta;
    }
    return Quaternion{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb}
        .Normalized();
}

Quaternion Quaternion::Lerp(Quaternion a, Quaternion b, float t) {
    return LerpUnclamped(a, b, Mathf::Clamp01(t));
}

Quaternion Quaternion::LerpUnclamped(Quaternion a, Quaternion b, float t) {
    if (Dot(a, b) < 0.0f) {
        b = Negated(b);
    }
    const float s = 1.0f - t;
    return Quaternion{a.x * s + b.x * t, a.y * s + b.y * t, a.z * s + b.z * t, a.w * s + b.w * t}
        .Normalized();
}

Quaternion Quaternion::RotateTowards(Quaternion from, Quaternion to, float maxDegreesDelta) {
    const float angle = Angle(from, to);
    if (angle == 0.0f) {
        return to;
    }
    return SlerpUnclamped(from, to, Mathf::Min(1.0f, maxDegreesDelta / angle));
}

Quaternion Quaternion::Normalized() const {
    const float mag = std::sqrt(Dot(*this, *this));
    if (mag < 1e-15f) {
        return identity();
    }
    return {x / mag, y / mag, z / mag, w / mag};
}

std::string Quaternion::ToString() const {
    return fmt::format("({:.5f}, {:.5f}, {:.5f}, {:.5f})", x, y, z, w);
}

std::ostream& operator<<(std::ostream& os, Quaternion q) {
    return os << q.ToString();
}

} // namespace Engine
