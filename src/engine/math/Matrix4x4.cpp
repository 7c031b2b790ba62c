/*
 * Builds, applies, inverts and takes apart 4x4 transforms that act on column vectors. Elements are
 * stored column by column, so m[0] to m[3] are the first column and m[12] to m[14] the
 * translation; code that indexes m directly depends on this. Translate and Scale are built through
 * TRS, which starts from Rotate. Inverse and Determinant share one cofactor pass, and LossyScale
 * and Rotation recover their parts from the upper three columns.
 */
#include "engine/math/Matrix4x4.h"

#include <cmath>
#include <ostream>
#include <stdexcept>

namespace Engine {

namespace {

// Called before elements are touched, so a bad index given to SetColumn or SetRow throws with the
// matrix unchanged.
void CheckIndex(int index, const char* what) {
    if (index < 0 || index > 3) {
        throw std::out_of_range(fmt::format("Matrix4x4 {} {} out of range", what, index));
    }
}

// Adjugate by cofactor expansion; shared by Inverse and Determinant. Works in
// double: TRS matrices with small scales lose too much in float.
void Cofactors(const std::array<float, 16>& f, std::array<double, 16>& inv) {
    // Widening first makes every product below a double product; widening only the results would
    // come after the rounding loss.
    std::array<double, 16> a{};
    for (std::size_t i = 0; i < 16; ++i) {
        a[i] = f[i];
    }
    // Each entry is the signed determinant of the 3x3 block left after removing one row and one
    // column, stored already transposed but not yet divided by the determinant. For a diagonal of
    // 2, 4, 5, 1, inv[0] is 4 * 5 * 1 = 20; the determinant is 2 * 20 = 40, and Inverse gets 20 /
    // 40 = 0.5.
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
}

// Expands along the first column, so only four of the cofactors are read. inv must come from
// Cofactors on the same f.
double DeterminantFrom(const std::array<float, 16>& f, const std::array<double, 16>& inv) {
    return f[0] * inv[0] + f[1] * inv[4] + f[2] * inv[8] + f[3] * inv[12];
}

} // namespace

Matrix4x4 Matrix4x4::Identity() {
    Matrix4x4 r;
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
    return r;
}

// Scales first, then rotates, then translates. Scaling columns keeps the scale on the object's own
// axes; scaling rows would apply it after the rotation.
Matrix4x4 Matrix4x4::TRS(Vector3 translation, Quaternion rotation, Vector3 scale) {
    Matrix4x4 r = Rotate(rotation);
    for (int row = 0; row < 3; ++row) {
        r(row, 0) *= scale.x;
        r(row, 1) *= scale.y;
        r(row, 2) *= scale.z;
    }
    r.m[12] = translation.x;
    r.m[13] = translation.y;
    r.m[14] = translation.z;
    return r;
}

Matrix4x4 Matrix4x4::Translate(Vector3 translation) {
    return TRS(translation, Quaternion::identity(), Vector3::one());
}

Matrix4x4 Matrix4x4::Rotate(Quaternion q) {
    // The columns are the rotated basis vectors; same algebra as Quaternion * Vector3.
    const Vector3 c0 = q * Vector3::right();
    const Vector3 c1 = q * Vector3::up();
    const Vector3 c2 = q * Vector3::forward();
    // Starting from identity supplies the last column, and the zero fourth components below keep
    // the bottom row at 0, 0, 0, 1.
    Matrix4x4 r = Identity();
    r.SetColumn(0, Vector4(c0, 0.0f));
    r.SetColumn(1, Vector4(c1, 0.0f));
    r.SetColumn(2, Vector4(c2, 0.0f));
    return r;
}

Matrix4x4 Matrix4x4::Scale(Vector3 scale) {
    return TRS(Vector3::zero(), Quaternion::identity(), scale);
}

// The w of 1 lets the translation take part, and dividing by the resulting w handles projection
// matrices. That w must not be zero.
Vector3 Matrix4x4::MultiplyPoint(Vector3 p) const {
    const Vector4 r = *this * Vector4(p, 1.0f);
    return Vector3{r.x, r.y, r.z} / r.w;
}

// Skips the bottom row and the divide, so it agrees with MultiplyPoint only when that row is 0, 0,
// 0, 1.
Vector3 Matrix4x4::MultiplyPoint3x4(Vector3 p) const {
    return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
            m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

// For directions and offsets: translation is left out, but scale still applies, so a unit vector
// may change length.
Vector3 Matrix4x4::MultiplyVector(Vector3 v) const {
    return {m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
            m[2] * v.x + m[6] * v.y + m[10] * v.z};
}

Matrix4x4 Matrix4x4::Inverse() const {
    std::array<double, 16> inv{};
    Cofactors(m, inv);
    const double det = DeterminantFrom(m, inv);
    // Failure is reported as an all-zero matrix, not an exception. The test is for exactly zero
    // because small determinants are legitimate: a uniform scale of 0.001 has one of about 1e-9
    // and still inverts.
    if (det == 0.0 || !std::isfinite(det)) {
        return Zero();
    }
    Matrix4x4 r;
    for (std::size_t i = 0; i < 16; ++i) {
        r.m[i] = static_cast<float>(inv[i] / det);
    }
    return r;
}

Matrix4x4 Matrix4x4::Transpose() const {
    Matrix4x4 r;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            r(col, row) = (*this)(row, col);
        }
    }
    return r;
}

float Matrix4x4::Determinant() const {
    std::array<double, 16> inv{};
    Cofactors(m, inv);
    return static_cast<float>(DeterminantFrom(m, inv));
}

// Exact comparison, unlike the tolerant one for Color and Bounds: a product that is identity but
// for rounding returns false.
bool Matrix4x4::IsIdentity() const {
    return *this == Identity();
}

Vector4 Matrix4x4::GetColumn(int col) const {
    CheckIndex(col, "column");
    return {(*this)(0, col), (*this)(1, col), (*this)(2, col), (*this)(3, col)};
}

Vector4 Matrix4x4::GetRow(int row) const {
    CheckIndex(row, "row");
    return {(*this)(row, 0), (*this)(row, 1), (*this)(row, 2), (*this)(row, 3)};
}

void Matrix4x4::SetColumn(int col, Vector4 v) {
    CheckIndex(col, "column");
    for (int row = 0; row < 4; ++row) {
        (*this)(row, col) = v[row];
    }
}

void Matrix4x4::SetRow(int row, Vector4 v) {
    CheckIndex(row, "row");
    for (int col = 0; col < 4; ++col) {
        (*this)(row, col) = v[col];
    }
}

// Column lengths carry no sign, so mirroring is found separately. Two negative axes cancel out and
// read as positive.
Vector3 Matrix4x4::LossyScale() const {
    const Vector3 c0 = GetColumn(0).xyz();
    const Vector3 c1 = GetColumn(1).xyz();
    const Vector3 c2 = GetColumn(2).xyz();
    // A negative triple product means a mirrored basis, and x takes the sign whichever axis was
    // flipped. An unrotated scale of (2, -3, 4) gives -24 here and comes back as (-2, 3, 4).
    const float mirror = Vector3::Dot(Vector3::Cross(c0, c1), c2) < 0.0f ? -1.0f : 1.0f;
    return {c0.Magnitude() * mirror, c1.Magnitude(), c2.Magnitude()};
}

Quaternion Matrix4x4::Rotation() const {
    // Only the forward and up columns are needed; LookRotation orthonormalises them, which also
    // drops the mirroring that LossyScale puts on x.
    return Quaternion::LookRotation(GetColumn(2).xyz(), GetColumn(1).xyz());
}

// One line per row, tab-separated; the last row ends in a newline too.
std::string Matrix4x4::ToString() const {
    std::string text;
    for (int row = 0; row < 4; ++row) {
        text += fmt::format("{:.5f}\t{:.5f}\t{:.5f}\t{:.5f}\n", (*this)(row, 0), (*this)(row, 1),
                            (*this)(row, 2), (*this)(row, 3));
    }
    return text;
}

// The product applies b first, then a, so a parent's matrix goes on the left of its child's.
Matrix4x4 operator*(const Matrix4x4& a, const Matrix4x4& b) {
    Matrix4x4 r;
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            r(row, col) =
                a(row, 0) * b(0, col) + a(row, 1) * b(1, col) + a(row, 2) * b(2, col) + a(row, 3) * b(3, col);
        }
    }
    return r;
}

Vector4 operator*(const Matrix4x4& a, Vector4 v) {
    return {a(0, 0) * v.x + a(0, 1) * v.y + a(0, 2) * v.z + a(0, 3) * v.w,
            a(1, 0) * v.x + a(1, 1) * v.y + a(1, 2) * v.z + a(1, 3) * v.w,
            a(2, 0) * v.x + a(2, 1) * v.y + a(2, 2) * v.z + a(2, 3) * v.w,
            a(3, 0) * v.x + a(3, 1) * v.y + a(3, 2) * v.z + a(3, 3) * v.w};
}

// Compares element by element with no tolerance; a matrix holding a NaN is unequal even to itself.
bool operator==(const Matrix4x4& a, const Matrix4x4& b) {
    return a.m == b.m;
}

std::ostream& operator<<(std::ostream& os, const Matrix4x4& mat) {
    return os << mat.ToString();
}

} // namespace Engine
