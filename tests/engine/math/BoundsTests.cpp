/*
 * Checks an axis-aligned box that is built from a centre and a full size but stores half sizes as
 * extents. The cases cover resizing, growing to take in points and boxes, overlap and nearest
 * points, with numbers that can be worked out by hand.
 */
#include "engine/math/Bounds.h"
#include "MathAsserts.h"

#include <gtest/gtest.h>

namespace Engine {
namespace {

TEST(Bounds, SizeMinAndMax) {
    Bounds b(Vector3(1, 2, 3), Vector3(2, 4, 6));
    EXPECT_EQ(b.extents, Vector3(1, 2, 3));
    EXPECT_EQ(b.size(), Vector3(2, 4, 6));
    EXPECT_EQ(b.min(), Vector3(0, 0, 0));
    EXPECT_EQ(b.max(), Vector3(2, 4, 6));

    b.SetMinMax(Vector3(-1, -1, -1), Vector3(3, 1, 5));
    // The centre is the midpoint and the extents half the span: on x, (-1 + 3) / 2 = 1 and (3 + 1)
    // / 2 = 2.
    EXPECT_EQ(b.center, Vector3(1, 0, 2));
    EXPECT_EQ(b.extents, Vector3(2, 1, 3));
    b.SetSize(Vector3(1, 1, 1));
    EXPECT_EQ(b.min(), Vector3(0.5f, -0.5f, 1.5f));
    // The amount is added to the full size, not to each side: 1 + 1 = 2.
    b.Expand(1.0f);
    EXPECT_EQ(b.size(), Vector3(2, 2, 2));
}

TEST(Bounds, EncapsulateGrowsOnlyWhereNeeded) {
    // A default box sits at the origin, so the origin stays inside whatever is added.
    Bounds b;
    b.Encapsulate(Vector3(2, 1, -3));
    EXPECT_EQ(b.min(), Vector3(0, 0, -3));
    EXPECT_EQ(b.max(), Vector3(2, 1, 0));

    b.Encapsulate(Vector3(1, 0.5f, -1)); // already inside
    EXPECT_EQ(b.min(), Vector3(0, 0, -3));
    EXPECT_EQ(b.max(), Vector3(2, 1, 0));

    // This box spans 4..6 on x and -1..1 on y and z, so only max x, min y and max z move.
    b.Encapsulate(Bounds(Vector3(5, 0, 0), Vector3(2, 2, 2)));
    EXPECT_EQ(b.min(), Vector3(0, -1, -3));
    EXPECT_EQ(b.max(), Vector3(6, 1, 1));
}

TEST(Bounds, FacesCountAsInside) {
    const Bounds b(Vector3::zero(), Vector3(2, 2, 2));
    EXPECT_TRUE(b.Contains(Vector3(1, 1, 1)));
    EXPECT_TRUE(b.Contains(Vector3(0, -1, 0)));
    EXPECT_FALSE(b.Contains(Vector3(0, 1.0001f, 0)));

    EXPECT_TRUE(b.Intersects(Bounds(Vector3(2, 0, 0), Vector3(2, 2, 2)))); // touching
    EXPECT_TRUE(b.Intersects(Bounds(Vector3(0.5f, 0.5f, 0), Vector3(0.1f, 0.1f, 0.1f))));
    EXPECT_FALSE(b.Intersects(Bounds(Vector3(0, 0, 2.1f), Vector3(2, 2, 2))));
}

TEST(Bounds, ClosestPoint) {
    const Bounds b(Vector3::zero(), Vector3(2, 2, 2));
    EXPECT_EQ(b.ClosestPoint(Vector3(0.2f, -0.3f, 0.4f)), Vector3(0.2f, -0.3f, 0.4f));
    EXPECT_EQ(b.ClosestPoint(Vector3(5, 0.5f, -9)), Vector3(1, 0.5f, -1));
    // The nearest point is on the face x = 1, so the squared distance is (3 - 1)^2 = 4.
    EXPECT_FLOAT_EQ(b.SqrDistance(Vector3(3, 0, 0)), 4.0f);
    EXPECT_EQ(b.SqrDistance(Vector3(0.5f, 0, 0)), 0.0f);
}

} // namespace
} // namespace Engine
