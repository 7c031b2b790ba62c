#pragma once

#include "engine/math/Quaternion.h"
#include "engine/math/Vector3.h"
#include "engine/math/Vector4.h"

#include <fmt/format.h>

#include <array>
#include <iosfwd>
#include <string>
#include <string_view>

namespace Engine {

// Column-major: m[col * 4 + row]. Transforms column vectors (M * v), so the translation is column 3.
struct Matrix4x4 {
    std::array<float, 16> m{}; // default: the zero matrix

    float& operator()(int row, int col) { return m[static_cast<std::size_t>(col * 4 + row)]; }
    float operator()(int row, int col) const { return m[static_cast<std::size_t>(col * 4 + row)]; }

    static Matrix4x4 Zero() { return {}; }
    static Matrix4x4 Identity();
    // Scale first, then rotate, then translate.
    static Matrix4x4 TRS(Vector3 translation, Quaternion rotation, Vector3 scale);
    static Matrix4x4 Translate(Vector3 translation);
    static Matrix4x4 Rotate(Quaternion rotation);
    static Matrix4x4 Scale(Vector3 scale);

    // With the perspective divide by the resulting w.
    Vector3 MultiplyPoint(Vector3 p) const;
    // Affine only: ignores the bottom row.
    Vector3 MultiplyPoint3x4(Vector3 p) const;
    // Direction: no translation.
    Vector3 MultiplyVector(Vector3 v) const;

    // The zero matrix when singular.
    Matrix4x4 Inverse() const;
    Matrix4x4 Transpose() const;
    float Determinant() const;
    bool IsIdentity() const;

    // Throw std::out_of_range outside 0..3.
    Vector4 GetColumn(int col) const;
    Vector4 GetRow(int row) const;
    void SetColumn(int col, Vector4 v);
    void SetRow(int row, Vector4 v);

    Vector3 GetPosition() const { return {m[12], m[13], m[14]}; }
    // Lengths of the basis columns; x is negated for a mirroring matrix so that
    // TRS(GetPosition(), Rotation(), LossyScale()) rebuilds an unsheared matrix.
    Vector3 LossyScale() const;
    // The rotation part, orthonormalised (shear and scale removed).
    Quaternion Rotation() const;

    // Rows of four values with five decimals, tab separated, each row ending in a newline.
    std::string ToString() const;
};

Matrix4x4 operator*(const Matrix4x4& a, const Matrix4x4& b);
Vector4 operator*(const Matrix4x4& a, Vector4 v);
// Exact comparison.
bool operator==(const Matrix4x4& a, const Matrix4x4& b);

std::ostream& operator<<(std::ostream& os, const Matrix4x4& mat);

} // namespace Engine

template <> struct fmt::formatter<Engine::Matrix4x4> : fmt::formatter<std::string_view> {
    auto format(const Engine::Matrix4x4& mat, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(mat.ToString(), ctx);
    }
};
