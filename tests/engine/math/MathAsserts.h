/*
 * Gives the math tests assertions with a tolerance for points and rotations, whose failure text
 * shows the values compared.
 */
#pragma once

#include "engine/math/Quaternion.h"
#include "engine/math/Vector3.h"

#include <gtest/gtest.h>

namespace Engine::Testing {

// Measures straight-line distance, not each axis: 0.00008 off on two axes is about 0.000113 and
// fails the default. A NaN coordinate fails too, since its comparison is false.
inline ::testing::AssertionResult Near(Vector3 actual, Vector3 expected, float tolerance = 1e-4f) {
    if (Vector3::Distance(actual, expected) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << fmt::format("{:.6f} {:.6f} {:.6f} is not within {} of {:.6f} {:.6f} {:.6f}", actual.x, actual.y,
                          actual.z, tolerance, expected.x, expected.y, expected.z);
}

// Same rotation (q and -q are one rotation), within tolerance degrees.
inline ::testing::AssertionResult SameRotation(Quaternion actual, Quaternion expected,
                                               float toleranceDegrees = 0.01f) {
    const float angle = Quaternion::Angle(actual, expected);
    if (angle <= toleranceDegrees) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << actual << " is " << angle << " degrees from " << expected;
}

} // namespace Engine::Testing
