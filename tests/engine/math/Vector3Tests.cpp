/*
 * Checks the vector arithmetic, mostly at its edges: tiny and zero vectors, steps past the target,
 * and indices out of range. EXPECT_EQ on whole vectors goes through their tolerant equality, so
 * where an exact zero matters a single component is compared instead.
 */
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"
#include "MathAsserts.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace Engine {
namespace {

using Testing::Near;

TEST(Vector3, CrossIsLeftHandedBasis) {
    EXPECT_EQ(Vector3::Cross(Vector3::right(), Vector3::up()), Vector3::forward());
    EXPECT_EQ(Vector3::Cross(Vector3::up(), Vector3::forward()), Vector3::right());
    EXPECT_EQ(Vector3::Cross(Vector3::forward(), Vector3::right()), Vector3::up());
    // Swapping the operands flips the sign, so this is the first case turned round.
    EXPECT_EQ(Vector3::Cross(Vector3::up(), Vector3::right()), Vector3::back());
}

TEST(Vector3, EqualityIsTolerant) {
    // A difference of about 0.000005 still counts as equal and one of about 0.00002 does not.
    EXPECT_EQ(Vector3(1, 0, 0), Vector3(1.000005f, 0, 0));
    EXPECT_NE(Vector3(1, 0, 0), Vector3(1.00002f, 0, 0));
    EXPECT_EQ(Vector2(1, 2), Vector2(1.000005f, 2));
    EXPECT_NE(Vector2(1, 2), Vector2(1, 2.00002f));
}

TEST(Vector3, NormalizedGivesZeroForTinyVectors) {
    EXPECT_TRUE(Near(Vector3(3, 4, 0).Normalized(), Vector3(0.6f, 0.8f, 0)));
    EXPECT_EQ(Vector3(1e-6f, 0, 0).Normalized(), Vector3::zero());
    // The line above would pass even if the vector came back unchanged, as 1e-6 is within the
    // tolerance. Comparing x as a float demands a true 0.
    EXPECT_EQ(Vector3(1e-6f, 0, 0).Normalized().x, 0.0f);
    EXPECT_EQ(Vector2(0, 1e-6f).Normalized().y, 0.0f);
    Vector3 v(0, 0, 5);
    v.Normalize();
    EXPECT_EQ(v, Vector3::forward());
}

TEST(Vector3, Angles) {
    EXPECT_FLOAT_EQ(Vector3::Angle(Vector3::forward(), Vector3::right()), 90.0f);
    EXPECT_FLOAT_EQ(Vector3::Angle(Vector3::forward(), Vector3::back()), 180.0f);
    EXPECT_FLOAT_EQ(Vector3::Angle(Vector3(1, 1, 0), Vector3(2, 0, 0)), 45.0f);
    // Parallel vectors must give exactly 0, although rounding can leave their cosine slightly off
    // 1.
    EXPECT_EQ(Vector3::Angle(Vector3(0.3f, 0.2f, 0.1f), Vector3(0.3f, 0.2f, 0.1f) * 7.0f), 0.0f);
    // A zero vector has no direction; the angle is 0 rather than NaN.
    EXPECT_EQ(Vector3::Angle(Vector3::zero(), Vector3::up()), 0.0f);

    // Positive is the turn AngleAxis makes: forward to right about up.
    EXPECT_FLOAT_EQ(Vector3::SignedAngle(Vector3::forward(), Vector3::right(), Vector3::up()), 90.0f);
    // Looking along the opposite axis turns the sign round.
    EXPECT_FLOAT_EQ(Vector3::SignedAngle(Vector3::forward(), Vector3::right(), Vector3::down()), -90.0f);
    EXPECT_FLOAT_EQ(Vector3::SignedAngle(Vector3::forward(), Vector3::left(), Vector3::up()), -90.0f);
}

TEST(Vector3, ProjectionAndReflection) {
    // The target has length 10 and must not scale the result: 30 / 100 * 10 = 3.
    EXPECT_TRUE(Near(Vector3::Project(Vector3(2, 3, 4), Vector3(0, 10, 0)), Vector3(0, 3, 0)));
    // Projecting onto zero would divide by a squared length of 0, so the answer is zero.
    EXPECT_EQ(Vector3::Project(Vector3(2, 3, 4), Vector3::zero()), Vector3::zero());
    EXPECT_TRUE(Near(Vector3::ProjectOnPlane(Vector3(2, 3, 4), Vector3(0, 10, 0)), Vector3(2, 0, 4)));
    // The dot with the normal is -1, and taking away twice that along the normal turns y from -1
    // to 1.
    EXPECT_TRUE(Near(Vector3::Reflect(Vector3(1, -1, 0), Vector3::up()), Vector3(1, 1, 0)));
    EXPECT_TRUE(Near(Vector3::Reflect(Vector3(1, 0, 2), Vector3::left()), Vector3(-1, 0, 2)));
}

TEST(Vector3, StepAndClampHelpers) {
    EXPECT_TRUE(Near(Vector3::MoveTowards(Vector3::zero(), Vector3(10, 0, 0), 3.0f), Vector3(3, 0, 0)));
    // The distance is about 1.41, less than the step of 5, so it lands on the target.
    EXPECT_EQ(Vector3::MoveTowards(Vector3::zero(), Vector3(1, 1, 0), 5.0f), Vector3(1, 1, 0));
    EXPECT_TRUE(Near(Vector3::ClampMagnitude(Vector3(0, 0, 10), 2.0f), Vector3(0, 0, 2)));
    EXPECT_EQ(Vector3::ClampMagnitude(Vector3(0, 1, 0), 2.0f), Vector3(0, 1, 0));
    EXPECT_EQ(Vector3::Lerp(Vector3::zero(), Vector3::one(), 2.0f), Vector3::one());
    EXPECT_EQ(Vector3::LerpUnclamped(Vector3::zero(), Vector3::one(), 2.0f), Vector3(2, 2, 2));
    EXPECT_EQ(Vector3::Scale(Vector3(1, 2, 3), Vector3(2, 3, 4)), Vector3(2, 6, 12));
    EXPECT_EQ(Vector3::Min(Vector3(1, 5, 3), Vector3(2, 3, 4)), Vector3(1, 3, 3));
    EXPECT_EQ(Vector3::Max(Vector3(1, 5, 3), Vector3(2, 3, 4)), Vector3(2, 5, 4));
}

TEST(Vector3, IndexOutOfRangeThrows) {
    Vector3 v(1, 2, 3);
    // Writing through the index must reach the named field, so z reads 7 afterwards.
    v[2] = 7;
    EXPECT_EQ(v.z, 7.0f);
    EXPECT_THROW(v[3], std::out_of_range);
    EXPECT_THROW(v[-1], std::out_of_range);
    const Vector2 w(1, 2);
    EXPECT_EQ(w[1], 2.0f);
    EXPECT_THROW(w[2], std::out_of_range);
}

} // namespace
} // namespace Engine
