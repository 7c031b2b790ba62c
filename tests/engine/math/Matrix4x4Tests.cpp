/*
 * Checks 4x4 transforms: how they are stored, how they act on points and vectors, and how they are
 * inverted and taken apart. The fixture builds one matrix from a known translation, rotation and
 * scale, so its tests can compute the expected result from those parts. The remaining tests use
 * matrices that no such parts describe, such as singular and projective ones.
 */
#include "engine/math/Matrix4x4.h"
#include "MathAsserts.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace Engine {
namespace {

using Testing::Near;
using Testing::SameRotation;

// Uses a non-fatal check for each cell, so one failure still reports all the other cells that
// differ. A tolerance of 0 demands equal values.
void ExpectMatrixNear(const Matrix4x4& actual, const Matrix4x4& expected, float tolerance = 1e-5f) {
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            EXPECT_NEAR(actual(row, col), expected(row, col), tolerance) << "row " << row << " col " << col;
        }
    }
}

class TrsMatrix : public ::testing::Test {
protected:
    const Vector3 translation{1.5f, -2, 3};
    const Quaternion rotation = Quaternion::Euler(10, 20, 30);
    const Vector3 scale{2, 0.5f, 3}; // non-uniform: catches inverses that assume orthonormal columns
    // Members are initialised in the order they are declared, so this must stay below the three it
    // is built from.
    const Matrix4x4 trs = Matrix4x4::TRS(translation, rotation, scale);
};

TEST_F(TrsMatrix, StoresColumnMajorWithTranslationInColumnThree) {
    // An element sits at row + 4 * column, so column 3 starts at index 12.
    EXPECT_EQ(trs.m[12], translation.x);
    EXPECT_EQ(trs.m[13], translation.y);
    EXPECT_EQ(trs.m[14], translation.z);
    EXPECT_EQ(trs(0, 3), translation.x);
    EXPECT_EQ(trs(3, 3), 1.0f);
    EXPECT_EQ(trs.GetColumn(3), Vector4(translation, 1.0f));
    EXPECT_TRUE(Near(trs.GetColumn(0).xyz(), rotation * Vector3::right() * scale.x));
    EXPECT_EQ(trs.GetRow(3), Vector4(0, 0, 0, 1));
}

TEST_F(TrsMatrix, TransformsScaleThenRotationThenTranslation) {
    const Vector3 p(0.3f, -1, 2);
    const Vector3 expected = rotation * Vector3::Scale(scale, p) + translation;
    EXPECT_TRUE(Near(trs.MultiplyPoint3x4(p), expected));
    EXPECT_TRUE(Near(trs.MultiplyPoint(p), expected));
    // A vector is a direction, so translation is left out of the expected value.
    EXPECT_TRUE(Near(trs.MultiplyVector(p), rotation * Vector3::Scale(scale, p)));
    // The product applies from right to left: scale first, translation last.
    ExpectMatrixNear(trs, Matrix4x4::Translate(translation) * Matrix4x4::Rotate(rotation) *
                              Matrix4x4::Scale(scale));
}

TEST_F(TrsMatrix, InverseBringsThePointBack) {
    const Matrix4x4 inverse = trs.Inverse();
    for (const Vector3& p : {Vector3(0.3f, -1, 2), Vector3(100, 50, -20), Vector3::zero()}) {
        EXPECT_TRUE(Near(inverse.MultiplyPoint(trs.MultiplyPoint(p)), p, 1e-4f)) << p;
    }
    ExpectMatrixNear(trs * inverse, Matrix4x4::Identity());
    ExpectMatrixNear(inverse * trs, Matrix4x4::Identity());
    // Rotation contributes a factor of 1, so the determinant is 2 * 0.5 * 3 = 3, and the inverse's
    // is 1/3.
    EXPECT_NEAR(trs.Determinant(), scale.x * scale.y * scale.z, 1e-5f);
    EXPECT_NEAR(inverse.Determinant(), 1.0f / (scale.x * scale.y * scale.z), 1e-5f);
}

TEST_F(TrsMatrix, DecomposesBackIntoItsParts) {
    EXPECT_EQ(trs.GetPosition(), translation);
    EXPECT_TRUE(Near(trs.LossyScale(), scale));
    EXPECT_TRUE(SameRotation(trs.Rotation(), rotation));

    // Column lengths alone cannot show a mirror. The negative sign is reported on x, and the
    // rotation has to agree with it for the rebuilt matrix to match.
    const Matrix4x4 mirrored = Matrix4x4::TRS(translation, rotation, Vector3(-2, 0.5f, 3));
    EXPECT_LT(mirrored.LossyScale().x, 0.0f);
    ExpectMatrixNear(Matrix4x4::TRS(mirrored.GetPosition(), mirrored.Rotation(), mirrored.LossyScale()),
                     mirrored);
}

TEST(Matrix4x4, SingularInverseIsZero) {
    // Flattening y makes the determinant 0, so there is no inverse; the zero matrix is the answer
    // callers must check for.
    EXPECT_EQ(Matrix4x4::Scale(Vector3(1, 0, 1)).Inverse(), Matrix4x4::Zero());
    EXPECT_EQ(Matrix4x4().Inverse(), Matrix4x4::Zero());
    EXPECT_EQ(Matrix4x4::Identity().Inverse(), Matrix4x4::Identity());
}

TEST(Matrix4x4, GeneralInverseAndPerspectiveDivide) {
    Matrix4x4 projective = Matrix4x4::Identity();
    projective.SetRow(3, Vector4(0, 0, 1, 0)); // w = z
    // Here w is 2, so (2, 4, 2) is divided to (1, 2, 1); MultiplyPoint3x4 skips the divide.
    EXPECT_TRUE(Near(projective.MultiplyPoint(Vector3(2, 4, 2)), Vector3(1, 2, 1)));
    EXPECT_TRUE(Near(projective.MultiplyPoint3x4(Vector3(2, 4, 2)), Vector3(2, 4, 2)));

    Matrix4x4 general;
    // Filled in storage order, so each group of four is a column. The bottom row is 0.5, 0, 0.25,
    // 1, which an inverse that assumes 0, 0, 0, 1 would get wrong.
    const float values[16] = {2, 0, 1, 0.5f, 1, 3, 0, 0, 0, 1, 4, 0.25f, 1, 2, 0, 1};
    for (int i = 0; i < 16; ++i) {
        general.m[static_cast<std::size_t>(i)] = values[i];
    }
    ExpectMatrixNear(general * general.Inverse(), Matrix4x4::Identity());
    ExpectMatrixNear(general.Transpose().Transpose(), general, 0.0f);
    EXPECT_EQ(general.Transpose()(1, 0), general(0, 1));
    EXPECT_NEAR(general.Transpose().Determinant(), general.Determinant(), 1e-4f);
}

TEST(Matrix4x4, RowAndColumnIndicesAreChecked) {
    Matrix4x4 m = Matrix4x4::Identity();
    // Valid indices are 0 to 3; 4 and -1 are the first ones outside at either end.
    EXPECT_THROW(m.GetColumn(4), std::out_of_range);
    EXPECT_THROW(m.GetRow(-1), std::out_of_range);
    EXPECT_THROW(m.SetColumn(4, Vector4()), std::out_of_range);
}

} // namespace
} // namespace Engine
