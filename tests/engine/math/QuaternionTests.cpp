/*
 * Pins down the conventions that rotation code relies on: angles in degrees, left-handed turns,
 * Euler order z then x then y, and products that apply the right operand first. Most checks turn a
 * basis vector and compare where it lands, so a sign or order mistake shows as a wrong axis. Where
 * a whole rotation is compared, SameRotation or the tolerant equality is used, because q and -q
 * turn vectors alike. The tests share no state and can run in any order.
 */
#include "engine/math/Quaternion.h"
#include "MathAsserts.h"

#include <gtest/gtest.h>

namespace Engine {
namespace {

using Testing::Near;
using Testing::SameRotation;

TEST(Quaternion, BasicTurnsAreLeftHanded) {
    // Positive yaw swings forward (+z) to the right, positive pitch dips it down, and positive
    // roll lifts right to up. One line per axis, so a sign flipped on a single axis fails on its
    // own line.
    EXPECT_TRUE(Near(Quaternion::Euler(0, 90, 0) * Vector3::forward(), Vector3::right()));
    EXPECT_TRUE(Near(Quaternion::Euler(90, 0, 0) * Vector3::forward(), Vector3::down()));
    EXPECT_TRUE(Near(Quaternion::Euler(0, 0, 90) * Vector3::right(), Vector3::up()));
    EXPECT_TRUE(Near(Quaternion::identity() * Vector3(1, 2, 3), Vector3(1, 2, 3)));
}

TEST(Quaternion, EulerAppliesZThenXThenY) {
    // Each case gives a different answer under any other order.
    EXPECT_TRUE(Near(Quaternion::Euler(90, 90, 0) * Vector3::forward(), Vector3::down()));
    // The roll takes up to left, then the yaw takes left to forward. With the yaw first, up would
    // stay where it is and the roll would leave it at left.
    EXPECT_TRUE(Near(Quaternion::Euler(0, 90, 90) * Vector3::up(), Vector3::forward()));
    // The roll takes right to up, then the pitch takes up to forward. With the pitch first, right
    // would not move and the result would be up.
    EXPECT_TRUE(Near(Quaternion::Euler(90, 0, 90) * Vector3::right(), Vector3::forward()));

    // The rightmost factor acts first, so the z turn stands last in the product and the y turn
    // first.
    const Quaternion composed = Quaternion::AngleAxis(40, Vector3::up()) *
                                Quaternion::AngleAxis(-25, Vector3::right()) *
                                Quaternion::AngleAxis(70, Vector3::forward());
    EXPECT_TRUE(SameRotation(Quaternion::Euler(-25, 40, 70), composed));
    EXPECT_TRUE(SameRotation(Quaternion::Euler(Vector3(-25, 40, 70)), composed));
}

TEST(Quaternion, EulerAnglesRoundTrip) {
    // Inputs already between 0 and 360 with a pitch short of vertical must come back unchanged.
    // Negative ones wrap, so -10 returns as 350, and full turns such as 360 and 720 return as 0.
    const struct {
        Vector3 in;
        Vector3 expected;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{10, 20, 30}, {10, 20, 30}},
        {{-10, -20, -30}, {350, 340, 330}},
        {{45, 135, 270}, {45, 135, 270}},
        {{300, 359, 1}, {300, 359, 1}},
        {{0, 360, 720}, {0, 0, 0}},
        {{89, 10, 20}, {89, 10, 20}},
        // Gimbal lock: the whole vertical turn goes to y.
        {{90, 30, 0}, {90, 30, 0}},
        {{270, 10, 0}, {270, 10, 0}},
    };
    for (const auto& c : cases) {
        // The angles themselves are compared, not the rotation, since several triples describe one
        // rotation and callers see which one is picked.
        const Vector3 angles = Quaternion::Euler(c.in).eulerAngles();
        EXPECT_TRUE(Near(angles, c.expected, 1e-2f)) << "Euler" << c.in;
    }
}

TEST(Quaternion, EulerAnglesAreInRangeAndRebuildTheRotation) {
    // Angles outside the canonical ranges, and gimbal lock with a roll, come back as other angles for
    // the same rotation. A hair off the gimbal lock, reading the angles off the matrix loses degrees.
    const Vector3 cases[] = {
        {120, 30, 40},        {90, 30, 40},          {-90, 15, 60},      {200, -100, 500},
        {0.001f, -0.001f, 0}, {90.00009f, -67, 109}, {89.99992f, 7, 69}, {89.99f, -120, 45},
    };
    for (const Vector3& in : cases) {
        // A pitch of 120 with yaw 30 and roll 40 is the same turn as (60, 210, 220), so comparing
        // with the input would fail on a correct answer. Only the range and the rebuilt rotation
        // are checked.
        const Quaternion q = Quaternion::Euler(in);
        const Vector3 angles = q.eulerAngles();
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE(angles[i], 0.0f) << in;
            // The upper bound is strict: adding 360 to a tiny negative angle can round to exactly
            // 360 in float, which has to come back as 0 instead.
            EXPECT_LT(angles[i], 360.0f) << in;
        }
        EXPECT_TRUE(SameRotation(Quaternion::Euler(angles), q, 0.05f)) << in << " -> " << angles;
    }
    // At pitch 90 yaw and roll turn about the same line and only their difference counts: 30 - 40
    // = -10, so y carries the whole turn and z must be exactly 0.
    EXPECT_EQ(Quaternion::Euler(90, 30, 40).eulerAngles().z, 0.0f);
}

TEST(Quaternion, AngleAxis) {
    EXPECT_TRUE(Near(Quaternion::AngleAxis(90, Vector3::up()) * Vector3::forward(), Vector3::right()));
    // An axis of length 5 gives the same turn as a unit axis, so only its direction counts.
    EXPECT_TRUE(Near(Quaternion::AngleAxis(90, Vector3(0, 5, 0)) * Vector3::forward(), Vector3::right()));
    EXPECT_TRUE(Near(Quaternion::AngleAxis(180, Vector3::right()) * Vector3::up(), Vector3::down()));
    EXPECT_TRUE(Near(Quaternion::AngleAxis(-90, Vector3::forward()) * Vector3::up(), Vector3::right()));
    // A zero axis has no direction to turn about; the result is identity, not NaN from dividing by
    // its length.
    EXPECT_EQ(Quaternion::AngleAxis(45, Vector3::zero()), Quaternion::identity());

    float angle = 0;
    Vector3 axis;
    // -30 about up and 30 about down are one rotation. The angle comes back positive, so the axis
    // carries the sign.
    Quaternion::AngleAxis(-30, Vector3::up()).ToAngleAxis(angle, axis);
    EXPECT_NEAR(angle, 30.0f, 1e-3f);
    EXPECT_TRUE(Near(axis, Vector3::down()));
}

TEST(Quaternion, LookRotation) {
    // The forward vectors need not be unit length: (1, 0, 1) is a yaw of 45. With up given as
    // right, the view stays on +z and rolls by -90, which carries up to right.
    const struct {
        Vector3 forward;
        Vector3 up;
        Quaternion expected;
    } cases[] = {
        {Vector3::forward(), Vector3::up(), Quaternion::identity()},
        {Vector3::right(), Vector3::up(), Quaternion::Euler(0, 90, 0)},
        {Vector3::back(), Vector3::up(), Quaternion::Euler(0, 180, 0)},
        {Vector3(1, 0, 1), Vector3::up(), Quaternion::Euler(0, 45, 0)},
        {Vector3(0, -1, 1), Vector3::up(), Quaternion::Euler(45, 0, 0)},
        {Vector3::forward(), Vector3::right(), Quaternion::Euler(0, 0, -90)},
        // A slanted up only picks the roll.
        {Vector3::forward(), Vector3(0, 1, 1), Quaternion::identity()},
        // Straight up or down with the default up: the shortest turn from +z.
        {Vector3::up(), Vector3::up(), Quaternion::Euler(-90, 0, 0)},
        {Vector3(0, -3, 0), Vector3::up(), Quaternion::Euler(90, 0, 0)},
        {Vector3::zero(), Vector3::up(), Quaternion::identity()},
    };
    for (const auto& c : cases) {
        const Quaternion q = Quaternion::LookRotation(c.forward, c.up);
        EXPECT_TRUE(SameRotation(q, c.expected)) << "forward " << c.forward << " up " << c.up;
        // The dot of q with itself is its squared length, so this demands a unit quaternion even
        // from the degenerate cases: forward parallel to up, and zero forward.
        EXPECT_NEAR(Quaternion::Dot(q, q), 1.0f, 1e-5f);
    }
    const Vector3 forward(0.3f, -0.5f, 0.8f);
    const Quaternion q = Quaternion::LookRotation(forward);
    EXPECT_TRUE(Near(q * Vector3::forward(), forward.Normalized()));
    EXPECT_NEAR((q * Vector3::right()).y, 0.0f, 1e-6f); // no roll
    // A level right vector alone would also fit a view hanging upside down; the positive y of up
    // rules that out.
    EXPECT_GT((q * Vector3::up()).y, 0.0f);
}

TEST(Quaternion, FromToRotation) {
    EXPECT_TRUE(SameRotation(Quaternion::FromToRotation(Vector3::forward(), Vector3::right()),
                             Quaternion::Euler(0, 90, 0)));
    // Lengths 2 and 4 must not matter, only the directions.
    EXPECT_TRUE(SameRotation(Quaternion::FromToRotation(Vector3(0, 0, 2), Vector3(0, -4, 0)),
                             Quaternion::Euler(90, 0, 0)));
    EXPECT_EQ(Quaternion::FromToRotation(Vector3::up(), Vector3(0, 3, 0)), Quaternion::identity());

    const Vector3 from(1, 2, 3);
    const Vector3 to(-2, 0.5f, 1);
    // A rotation keeps length, so both sides are normalised before comparing.
    EXPECT_TRUE(Near(Quaternion::FromToRotation(from, to) * from.Normalized(), to.Normalized()));

    // Opposite directions: a half turn that keeps the vertical for horizontal vectors.
    const Quaternion flip = Quaternion::FromToRotation(Vector3::forward(), Vector3::back());
    // For opposite vectors the cross product is zero and gives no axis, so one has to be chosen.
    // Up staying up shows the turn is about the vertical.
    EXPECT_TRUE(Near(flip * Vector3::forward(), Vector3::back()));
    EXPECT_TRUE(Near(flip * Vector3::up(), Vector3::up()));
    const Quaternion upsideDown = Quaternion::FromToRotation(Vector3::up(), Vector3::down());
    // For vertical vectors any horizontal axis serves, so only the end point is checked.
    EXPECT_TRUE(Near(upsideDown * Vector3::up(), Vector3::down()));
    // Off-axis opposites do not normalise to exactly opposite floats.
    for (const Vector3& v : {Vector3(0.3f, 0.5f, -0.8f), Vector3(-7, 1, 3), Vector3(0, 2, 1e-3f)}) {
        EXPECT_TRUE(Near(Quaternion::FromToRotation(v, -v) * v.Normalized(), -v.Normalized())) << v;
    }
}

TEST(Quaternion, CompositionAppliesRightOperandFirst) {
    const Quaternion yaw = Quaternion::Euler(0, 90, 0);
    const Quaternion pitch = Quaternion::Euler(90, 0, 0);
    // The pitch takes forward to down, which the yaw leaves alone. In the next line the yaw takes
    // forward to right, which lies on the pitch axis and stays.
    EXPECT_TRUE(Near((yaw * pitch) * Vector3::forward(), Vector3::down()));
    EXPECT_TRUE(Near((pitch * yaw) * Vector3::forward(), Vector3::right()));

    const Quaternion a = Quaternion::Euler(10, 20, 30);
    const Quaternion b = Quaternion::Euler(-40, 50, 160);
    const Vector3 v(0.5f, -1, 2);
    EXPECT_TRUE(Near((a * b) * v, a * (b * v)));
}

TEST(Quaternion, InverseAngleAndEquality) {
    const Quaternion q = Quaternion::Euler(10, 20, 30);
    EXPECT_EQ(q * Quaternion::Inverse(q), Quaternion::identity());
    EXPECT_TRUE(Near(Quaternion::Inverse(q) * (q * Vector3(1, 2, 3)), Vector3(1, 2, 3)));
    // The algebraic inverse, so it also undoes a non-unit quaternion.
    const Quaternion doubled(q.x * 2, q.y * 2, q.z * 2, q.w * 2);
    // Doubling makes the squared length 4. Negating x, y and z alone would give a product with w =
    // 4; dividing by the squared length brings it back to 1.
    EXPECT_EQ(doubled * Quaternion::Inverse(doubled), Quaternion::identity());
    EXPECT_NEAR(Quaternion::Angle(Quaternion::identity(), Quaternion::Euler(0, 90, 0)), 90.0f, 1e-3f);
    // A turn of 270 is 90 the other way round, and Angle reports the smaller.
    EXPECT_NEAR(Quaternion::Angle(Quaternion::identity(), Quaternion::Euler(0, 270, 0)), 90.0f, 1e-3f);
    const Quaternion negated(-q.x, -q.y, -q.z, -q.w);
    // Negating all four components keeps the rotation, so equality must ignore the overall sign,
    // and the angle between the two must be exactly 0.
    EXPECT_EQ(q, negated);
    EXPECT_EQ(Quaternion::Angle(q, negated), 0.0f);
    // One degree apart gives a dot of about 0.99996, so the tolerance of equality has to be
    // tighter than that.
    EXPECT_NE(q, Quaternion::Euler(10, 20, 31));
}

TEST(Quaternion, InterpolationTakesTheShortWay) {
    const Quaternion a = Quaternion::identity();
    const Quaternion b = Quaternion::Euler(0, 90, 0);
    EXPECT_TRUE(SameRotation(Quaternion::Slerp(a, b, 0.5f), Quaternion::Euler(0, 45, 0)));
    EXPECT_TRUE(SameRotation(Quaternion::Slerp(a, b, 2.0f), b));
    // Without the clamp, t = 2 runs on past b to twice its 90 degrees, while Slerp stops at b.
    EXPECT_TRUE(SameRotation(Quaternion::SlerpUnclamped(a, b, 2.0f), Quaternion::Euler(0, 180, 0)));
    const Quaternion bNegated(-b.x, -b.y, -b.z, -b.w);
    // The dot with the negated end is negative. Blending without flipping one end would go the
    // long way, and halfway would be a yaw of -135 instead of 45.
    EXPECT_TRUE(SameRotation(Quaternion::Slerp(a, bNegated, 0.5f), Quaternion::Euler(0, 45, 0)));
    EXPECT_TRUE(SameRotation(Quaternion::Lerp(a, bNegated, 0.5f), Quaternion::Euler(0, 45, 0)));
    // Nearly equal ends take the linear path; it must still be normalised.
    const Quaternion c = Quaternion::Euler(0, 0.01f, 0);
    EXPECT_NEAR(Quaternion::Dot(Quaternion::Slerp(a, c, 0.5f), Quaternion::Slerp(a, c, 0.5f)), 1.0f, 1e-6f);

    EXPECT_TRUE(SameRotation(Quaternion::RotateTowards(a, b, 30), Quaternion::Euler(0, 30, 0)));
    // A step larger than the angle left stops at the target and does not overshoot.
    EXPECT_TRUE(SameRotation(Quaternion::RotateTowards(a, b, 500), b));
}

} // namespace
} // namespace Engine
