/*
 * Pins the results of turning numbers into narrower integer types. The wrapping functions drop the
 * fraction and keep the low bits, so a value past the range comes round again, while the
 * saturating ones stop at the nearer end of the range.
 */
#include "base/numeric.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vindle;

TEST(Numeric, WrappingI32FollowsToInt32) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double in;
        int32_t out;
    };
    // For example, 3e9 is above 2^31 - 1 and becomes 3000000000 - 4294967296 = -1294967296.
    const Case cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {1.9, 1},
        {-1.9, -1},
        {2147483647.0, 2147483647},
        {2147483648.0, -2147483647 - 1},
        {4294967296.0, 0},
        {4294967297.5, 1},
        {-4294967297.0, -1},
        {1e300, 0},
        {std::nan(""), 0},
        {inf, 0},
        {-inf, 0},
        {3e9, -1294967296},
        // From 2^63 on, the low bits of the integer (values checked with python3's int).
        {18446744073709555712.0, 4096},  // 2^64 + 2^12
        {-18446744073709555712.0, -4096},
        {9671406556917035397922816.0, -2147483647 - 1},  // 2^83 + 2^31
        {9223372036854775808.0, 0},                      // 2^63
        {-9223372036854775808.0, 0},
        {19342813113834066795298816.0, 0},  // 2^84
        {55340232221128679424.0, 24576},    // 3 * (2^64 + 2^13)
    };
    for (const auto& c : cases) EXPECT_EQ(wrapping_i32(c.in), c.out) << c.in;
    EXPECT_EQ(wrapping_u32(-1.0), 4294967295u);
    EXPECT_EQ(wrapping_u16(65537.0), 1);
    EXPECT_EQ(wrapping_i16(32768.0), -32768);
}

TEST(Numeric, SaturatingClampsAndMapsNanToZero) {
    EXPECT_EQ(saturating_u16(-5.0), 0);
    EXPECT_EQ(saturating_u16(70000.0), 65535);
    EXPECT_EQ(saturating_u16(12.7), 12);
    EXPECT_EQ(saturating_i32(std::nan("")), 0);
    EXPECT_EQ(saturating_i32(1e20), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(saturating_i32(-1e20), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(saturating_cast<int64_t>(1e30), std::numeric_limits<int64_t>::max());
    // This double is exactly 2^64, one above the largest uint64_t. That maximum also rounds to
    // 2^64 as a double, so a plain `>` test against it would let the value through.
    EXPECT_EQ(saturating_cast<uint64_t>(1.8446744073709552e19), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(saturating_cast<uint8_t>(300), 255);
    EXPECT_EQ(saturating_cast<int8_t>(-300), -128);
    // The sign has to be looked at before any conversion to unsigned, which would turn -1 into
    // 4294967295.
    EXPECT_EQ(saturating_cast<uint32_t>(int64_t{-1}), 0u);
}
