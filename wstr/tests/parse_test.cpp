/*
 * Checks which spellings views of 8-bit and 16-bit units accept or refuse when parsed as integers
 * and doubles. The checked integer parse refuses a value outside the target type, while the
 * wrapping one reduces it modulo that type's width. Some inputs are rebuilt as 16-bit views, since
 * the width of the units must not change the result.
 */
#include "wstr/parse.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vindle::wstr {
namespace {

// The view borrows the vector's storage, so the vector has to outlive it.
WStr parse_wide(const std::vector<uint16_t>& v) { return WStr::from_units(std::span<const uint16_t>(v)); }

TEST(IntParse, CheckedSigned) {
    // The magnitude 2147483648 does not fit int32_t, so a parser that negated a positive result at
    // the end would lose this value.
    EXPECT_EQ(from_wstr_radix<int32_t>("-2147483648"_ws, 10), INT32_MIN);
    EXPECT_EQ(from_wstr_radix<int32_t>("2147483647"_ws, 10), INT32_MAX);
    EXPECT_EQ(from_wstr_radix<int32_t>("+12"_ws, 10), 12);
    for (WStr bad :
         {"2147483648"_ws, "-2147483649"_ws, "+"_ws, "-"_ws, ""_ws, " 1"_ws, "1 "_ws, "1.0"_ws, "+-1"_ws})
        EXPECT_FALSE(from_wstr_radix<int32_t>(bad, 10).has_value()) << to_debug_string(bad);
    EXPECT_FALSE(from_wstr_radix<int32_t>("9"_ws, 8).has_value());
    EXPECT_EQ(from_wstr_radix<int32_t>("17"_ws, 8), 15);
    // 0xFF11 is the fullwidth digit one: a digit to Unicode, but refused here.
    const std::vector<uint16_t> wide_digits{'1', '2'}, fullwidth{0xFF11};
    EXPECT_EQ(from_wstr_radix<int32_t>(parse_wide(wide_digits), 10), 12);
    EXPECT_FALSE(from_wstr_radix<int32_t>(parse_wide(fullwidth), 10).has_value());
    EXPECT_EQ(to_string(from_wstr_radix<int32_t>("x"_ws, 10).error()), "failed to parse integer");
}

TEST(IntParse, CheckedUnsignedHex) {
    EXPECT_EQ(from_wstr_radix<uint32_t>("ff"_ws, 16), 255u);
    EXPECT_EQ(from_wstr_radix<uint32_t>("FF"_ws, 16), 255u);
    // Nine digits, yet the value is still 255: the limit is on the value, not on the digit count.
    EXPECT_EQ(from_wstr_radix<uint32_t>("0000000ff"_ws, 16), 255u);
    EXPECT_EQ(from_wstr_radix<uint32_t>("ffffffff"_ws, 16), 0xFFFFFFFFu);
    EXPECT_FALSE(from_wstr_radix<uint32_t>("100000000"_ws, 16).has_value());
    EXPECT_FALSE(from_wstr_radix<uint32_t>("-1"_ws, 16).has_value());
    // Zero would fit; it is the minus sign that is refused for an unsigned type.
    EXPECT_FALSE(from_wstr_radix<uint32_t>("-0"_ws, 16).has_value());
    EXPECT_FALSE(from_wstr_radix<uint32_t>("g"_ws, 16).has_value());
    EXPECT_EQ(from_wstr_radix<uint32_t>("zz"_ws, 36), 35u * 36 + 35);
}

TEST(IntParse, Wrapping) {
    // 4294967295 is 2^32 - 1 and wraps to -1; likewise -2147483649 + 2^32 gives 2147483647.
    EXPECT_EQ(from_wstr_radix_wrapping<int32_t>("4294967295"_ws, 10), -1);
    EXPECT_EQ(from_wstr_radix_wrapping<int32_t>("-2147483649"_ws, 10), INT32_MAX);
    EXPECT_EQ(from_wstr_radix_wrapping<uint16_t>("-1"_ws, 10), 65535);
    EXPECT_EQ(from_wstr_radix_wrapping<uint16_t>("65536"_ws, 10), 0);
    EXPECT_EQ(from_wstr_radix_wrapping<uint16_t>("10041"_ws, 16), 0x41);
    EXPECT_EQ(from_wstr_radix_wrapping<int32_t>("-80000000"_ws, 16), INT32_MIN);
    EXPECT_EQ(from_wstr_radix_wrapping<int32_t>("777"_ws, 8), 511);
    // Wrapping forgives range only: a sign without digits, or a digit outside the radix, still
    // fails.
    EXPECT_FALSE(from_wstr_radix_wrapping<int32_t>("-"_ws, 10).has_value());
    EXPECT_FALSE(from_wstr_radix_wrapping<uint16_t>("8"_ws, 8).has_value());
}

TEST(FloatParse, AcceptedForms) {
    // Exponents out of range saturate instead of failing. 0.000001e-320 is 1e-326 and rounds to
    // zero, although 1e-320 alone is a nonzero subnormal.
    const std::pair<WStr, double> ok[] = {
        {"1e3"_ws, 1000},
        {".5"_ws, 0.5},
        {"5."_ws, 5},
        {"-0.25"_ws, -0.25},
        {"+7"_ws, 7},
        {"1E-2"_ws, 0.01},
        {"2e+2"_ws, 200},
        {"0.1"_ws, 0.1},
        {"1e400"_ws, std::numeric_limits<double>::infinity()},
        {"-1e400"_ws, -std::numeric_limits<double>::infinity()},
        {"1e-400"_ws, 0.0},
        {"0.000001e-320"_ws, 0.0},
        {"123456789012345678901234567890"_ws, 1.2345678901234568e29},
        {"4.9e-324"_ws, 4.9e-324},
    };
    for (auto [text, want] : ok) {
        auto r = from_wstr<double>(text);
        ASSERT_TRUE(r.has_value()) << to_debug_string(text);
        EXPECT_EQ(*r, want) << to_debug_string(text);
    }
    // Negative zero compares equal to zero, so the sign bit has to be tested.
    EXPECT_TRUE(std::signbit(*from_wstr<double>("-0"_ws)));
    EXPECT_EQ(*from_wstr<double>("-inf"_ws), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(*from_wstr<double>("+inf"_ws), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(*from_wstr<double>("+NaN"_ws)));
    EXPECT_TRUE(std::isnan(*from_wstr<double>("-NaN"_ws)));
    const std::vector<uint16_t> wide_num{'2', '.', '5'};
    EXPECT_EQ(*from_wstr<double>(parse_wide(wide_num)), 2.5);
}

TEST(FloatParse, RefusedForms) {
    // The names are case-sensitive: "inf" and "NaN" parse with a sign above, while "INF" and "nan"
    // do not.
    for (WStr bad : {"Infinity"_ws, "INF"_ws, "nan"_ws, "1,5"_ws, ""_ws, "."_ws, "1e"_ws, "+-1"_ws,
                     "1.2.3"_ws, " 1"_ws, "1 "_ws, "e5"_ws, "1e+"_ws, "--1"_ws, "1-"_ws, "0x10"_ws, "-"_ws})
        EXPECT_FALSE(from_wstr<double>(bad).has_value()) << to_debug_string(bad);
    const std::vector<uint16_t> fullwidth_one{0xFF11};
    EXPECT_FALSE(from_wstr<double>(parse_wide(fullwidth_one)).has_value());
}

}  // namespace
}  // namespace vindle::wstr
