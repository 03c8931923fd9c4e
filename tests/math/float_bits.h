// Bit-level comparison helpers: the toolkit promises exact bits, so tests compare them.
#pragma once

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "math/vector3.h"

// Both sameBits overloads compare through this pattern, so 0.0f and -0.0f differ while a NaN
// matches a NaN with the same bits, the reverse of == in both cases. Copying with memcpy avoids
// the undefined behaviour of reading a float through an integer pointer; 1.0f gives 0x3F800000.
inline std::uint32_t floatBits(float f) {
    std::uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

inline ::testing::AssertionResult sameBits(float actual, float expected) {
    if (floatBits(actual) == floatBits(expected)) {
        return ::testing::AssertionSuccess();
    }
    // The stream's default six digits can print neighbouring floats alike, so the bits, in
    // decimal, show the difference.
    return ::testing::AssertionFailure() << "got " << actual << " bits " << floatBits(actual) << ", want "
                                         << expected << " bits " << floatBits(expected);
}

// All three components must match; one differing bit, even a zero's sign, fails the whole vector.
inline ::testing::AssertionResult sameBits(const Vector3& actual, const Vector3& expected) {
    if (floatBits(actual.x) == floatBits(expected.x) &&
        floatBits(actual.y) == floatBits(expected.y) &&
        floatBits(actual.z) == floatBits(expected.z)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "got (" << actual.x << ", " << actual.y << ", " << actual.z << ") bits "
           << floatBits(actual.x) << " " << floatBits(actual.y) << " " << floatBits(actual.z)
           << ", want (" << expected.x << ", " << expected.y << ", " << expected.z << ") bits "
           << floatBits(expected.x) << " " << floatBits(expected.y) << " "
           << floatBits(expected.z);
}
