// Exact number text and Math: the digit generator on both of its integer
// forms, toExponential, toFixed and toPrecision, and Math's functions, against
// the oracle table of number_format_oracle.py (python3 models on exact
// integers and decimal.Decimal, python's math over glibc) and the cases that
// matter by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/math.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/number_format.hpp"
#include "core/context.hpp"
#include "core/rng.hpp"
#include "tests/tools/avm2run/runtime.hpp"

namespace vindle::avm2 {
namespace {

namespace g = globals;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Copying the bytes is the defined way to read a double's bits; a pointer cast would break the
// aliasing rules.
uint64_t bits_of(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}
// Accepts any pattern, including NaN and the infinities, so callers that feed it random bits
// filter the result themselves.
double from_bits(uint64_t b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}
// The oracle stores doubles as their raw bits in hexadecimal, "3ff0000000000000" for 1.0, so no
// decimal parsing can change a value on the way in.
double hex_double(const std::string& s) { return from_bits(std::stoull(s, nullptr, 16)); }

// Returns the tab-separated rows whose first field is the section name. That field stays in the
// row, so a test's own columns start at index 1. The file is read again on each call.
std::vector<std::vector<std::string>> oracle(const std::string& section) {
    std::ifstream in(std::string(VINDLE_TEST_FIXTURES) + "/number_format_oracle.txt");
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string f;
        while (std::getline(ss, f, '\t')) fields.push_back(f);
        // Blank lines were skipped above, so there is at least one field to look at.
        if (fields[0] == section) rows.push_back(fields);
    }
    return rows;
}

// Writes the digits, "@" and the exponent. The value is 0.DIGITS times ten to the exponent:
// "125@1" is 1.25 and "1@3" is 100.
std::string digits_text(const Digits& d) {
    std::string s;
    for (auto v : d.digits) s += static_cast<char>('0' + v);
    return s + "@" + std::to_string(d.exponent);
}

// Same double, NaN equal to NaN and -0 distinct from +0.
::testing::AssertionResult same_double(double got, double want) {
    // Comparing bits separates -0 from +0, which == would not. NaNs may differ in sign and
    // payload, hence the second test.
    if (bits_of(got) == bits_of(want) || (std::isnan(got) && std::isnan(want)))
        return ::testing::AssertionSuccess();
    char buf[96];
    // Seventeen significant digits identify a double uniquely, and the bits next to them show the
    // differences that decimal text hides, such as a NaN's payload.
    std::snprintf(buf, sizeof buf, "got %.17g (%016llx), want %.17g (%016llx)", got,
                  static_cast<unsigned long long>(bits_of(got)), want,
                  static_cast<unsigned long long>(bits_of(want)));
    return ::testing::AssertionFailure() << buf;
}

// ---------------------------------------------------------------------------
// Digits

TEST(ExactDigits, BothIntegerFormsGiveTheModelsDigits) {
    auto rows = oracle("digits");
    // oracle() returns no rows when the file cannot be opened or the section is absent, and the
    // loop would then pass without testing anything. The minimum count turns that into a failure.
    ASSERT_GT(rows.size(), 1000u);
    for (const auto& r : rows) {
        const double x = hex_double(r[1]);
        const uint32_t extra = static_cast<uint32_t>(std::stoul(r[2]));
        // Columns are the double's bits, the number of extra places and the expected digits_text.
        // Both generators must match the same column, so an error common to both is still found.
        EXPECT_EQ(digits_text(Digits::generate(x, extra)), r[3]) << r[1] << " extra " << extra;
        EXPECT_EQ(digits_text(Digits::generate_whole(x, extra)), r[3]) << r[1] << " extra " << extra;
    }
}

// The fixed-size forms (128 and 1280 bits) against `Whole` on doubles of every
// exponent, subnormals and the extremes, with the places the formats ask for.
TEST(ExactDigits, FixedSizeFormsAgreeWithWholeEverywhere) {
    // The list holds the edges of the format: the smallest and largest subnormal, the smallest
    // normal and the largest finite double.
    std::vector<double> xs = {5e-324,
                              1e-323,
                              2.225073858507201e-308,
                              2.2250738585072014e-308,
                              1.7976931348623157e308,
                              0x1p1023,
                              0x1p-1022,
                              0x1p-1074 * 3,
                              1.0,
                              0.1};
    // A xorshift generator with a fixed seed, so every run tests the same values. The seed must
    // not be zero, because a zero state would stay zero.
    uint64_t state = 0x9e3779b97f4a7c15ull;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int i = 0; i < 300; ++i) {
        // The mask clears the sign bit, leaving positive values; patterns that are NaN, infinite
        // or zero are dropped.
        const double x = from_bits(next() & 0x7FFFFFFFFFFFFFFFull);
        if (std::isfinite(x) && x != 0) xs.push_back(x);
    }
    // Keeping only the 52 fraction bits leaves the exponent field zero, which makes a subnormal.
    // Adding the smallest subnormal steps up by one unit, so the value cannot be zero.
    for (int i = 0; i < 100; ++i) xs.push_back(from_bits(next() & 0x000FFFFFFFFFFFFFull) + 5e-324);
    for (double x : xs)
        for (uint32_t extra : {0u, 1u, 7u, 20u, 21u})
            ASSERT_EQ(digits_text(Digits::generate(x, extra)), digits_text(Digits::generate_whole(x, extra)))
                << std::hexfloat << x << " extra " << extra;
}

TEST(ExactDigits, ExtraPlacesAndCarries) {
    struct Case {
        double x;
        uint32_t extra;
        const char* want;
    };
    const Case cases[] = {
        {1.25, 1, "125@1"},  // exact: stops as soon as the remainder is 0
        {1.26, 1, "126@1"},
        {100, 0, "1@3"},  // the upward correction fires
        {5e-324, 0, "49406564584124654@-323"},
        {0.1, 20, "1000000000000000055511151231257827021@0"},
        {1e300, 20, "1000000000000000052504760255204420249@301"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(digits_text(Digits::generate(c.x, c.extra)), c.want) << c.x;
        EXPECT_EQ(digits_text(Digits::generate_whole(c.x, c.extra)), c.want) << c.x;
    }
    // Adding one to the last of 999 carries through all the nines. The zeros are dropped and the
    // exponent grows, giving 0.1 times 10^4, which is 1000.
    Digits d{{9, 9, 9}, 3};
    d.increment();
    EXPECT_EQ(digits_text(d), "1@4");
    // With no digits the increment adds one unit at the exponent's own position: exponent -2 gives
    // "1@-1", which is 0.01. This is how a value with all its digits rounded away can still round
    // up.
    Digits empty{{}, -2};
    empty.increment();
    EXPECT_EQ(digits_text(empty), "1@-1");
}

TEST(ExactDigits, FixedNotation) {
    struct Case {
        Digits d;
        uint32_t fraction;
        const char* want;
    };
    // Zeros fill the gap between the digits and the point on either side: 123 with exponent 5 is
    // "12300", and 12 with exponent -2 is "0.0012" before padding to five places. Digits past the
    // requested places are not written, so 0.0005 at two places is "0.00". An empty digit list
    // with exponent 2 still writes two zeros before the point.
    const Case cases[] = {
        {{{1, 2, 3}, 1}, 2, "1.23"},  {{{1, 2, 3}, 1}, 4, "1.2300"}, {{{1, 2, 3}, 5}, 0, "12300"},
        {{{1, 2, 3}, 0}, 3, "0.123"}, {{{1, 2}, -2}, 5, "0.00120"},  {{{5}, -3}, 2, "0.00"},
        {{{}, 2}, 1, "00.0"},
    };
    for (const auto& c : cases) {
        std::string out;
        c.d.write_fixed(out, c.fraction);
        EXPECT_EQ(out, c.want);
    }
}

// ---------------------------------------------------------------------------
// toExponential, toFixed, toPrecision

TEST(NumberForms, OracleTable) {
    auto rows = oracle("format");
    ASSERT_GT(rows.size(), 1000u);
    for (const auto& r : rows) {
        const double x = hex_double(r[1]);
        // The table stores the form as a number, so the enumerators of NumberForm must keep their
        // values or the rows will test the wrong form.
        const auto form = static_cast<NumberForm>(std::stoi(r[2]));
        const auto p = static_cast<uint32_t>(std::stoul(r[3]));
        const auto swf = static_cast<uint8_t>(std::stoul(r[4]));
        auto got = format_number(x, p, form, swf);
        ASSERT_TRUE(got) << r[1];
        EXPECT_EQ(*got, r[5]) << r[1] << " form " << r[2] << " digits " << p << " swf " << r[4];
    }
}

TEST(NumberForms, Cases) {
    using F = NumberForm;
    struct Case {
        double x;
        F form;
        uint32_t p;
        // The version changes the result: 0.5 with no places is "0" at 15 but "1." at 14, and zero
        // is "0" against "0.".
        uint8_t swf;
        const char* want;
    };
    // These texts are exact and often differ from ordinary rounding, so they should not be tidied.
    // 1.26 with one exponential place keeps "1.2" and writes no exponent, and 999.9 at two digits
    // of precision gives "0.e+3". 1.005 at two places is "1.00" because the closest double lies
    // just below 1.005. A small negative value keeps its sign as "-0.00", while -0.0 gives "0.00".
    const Case cases[] = {
        {2.5, F::Fixed, 0, 15, "3"},
        {1.005, F::Fixed, 2, 15, "1.00"},
        {9.99, F::Fixed, 1, 15, "10.0"},
        {-0.001, F::Fixed, 2, 15, "-0.00"},
        {0.5, F::Fixed, 0, 15, "0"},
        {0.5, F::Fixed, 0, 14, "1."},
        {0.0, F::Fixed, 0, 15, "0"},
        {0.0, F::Fixed, 0, 14, "0."},
        {0.05, F::Fixed, 1, 14, "0.1"},
        {0.04, F::Fixed, 1, 14, "0.0"},
        {-0.0, F::Fixed, 2, 15, "0.00"},
        {1.26, F::Exponential, 1, 15, "1.2"},
        {12345, F::Exponential, 2, 15, "1.23e+4"},
        {0.0, F::Exponential, 2, 15, "0.00e-16"},
        {0.0, F::Exponential, 0, 15, "1e-15"},
        {99, F::Precision, 1, 15, "1e+2"},
        {999.9, F::Precision, 2, 15, "0.e+3"},
        {9.99, F::Precision, 2, 15, "10.0"},
        {0.000123, F::Precision, 2, 15, "0.00012"},
        {0.0, F::Precision, 3, 15, "0.000"},
        {0x1p1023, F::Exponential, 0, 15, "1e+308"},
        {-0x1p1023, F::Precision, 3, 15, "-0.e+309"},
        {0x1p1022, F::Precision, 1, 15, "1e+308"},
        {0x1p1023, F::Exponential, 2, 15, "0.e+309"},
        {NaN, F::Fixed, 2, 15, "NaN"},
        {-INF, F::Precision, 5, 15, "-Infinity"},
    };
    for (const auto& c : cases) {
        auto got = format_number(c.x, c.p, c.form, c.swf);
        ASSERT_TRUE(got) << c.want;
        EXPECT_EQ(*got, c.want) << c.x << " form " << static_cast<int>(c.form) << " digits " << c.p;
    }
    // 2^1022 in fixed notation: 307 zeros.
    EXPECT_EQ(*format_number(0x1p1022, 0, F::Fixed, 15), std::string(307, '0'));
    // The sign, the point and the requested place are still written around the zeros.
    EXPECT_EQ(*format_number(-0x1p1022, 1, F::Fixed, 15), "-" + std::string(307, '0') + ".0");
}

// format_number takes most values from their exact quotients by powers of
// ten; the generator's path must give the same text for every value, form,
// count of places and SWF version: random bit patterns, the magnitudes movies
// use, exact halves (where rounding up and to even part), decimals and their
// neighbours, powers of ten and two and their neighbours, the 1e21 edge,
// values just below a power of ten (carries), large integers and subnormals.
TEST(NumberForms, DirectTextIsTheGeneratorsText) {
    std::vector<double> xs;
    uint64_t state = 0x2545f4914f6cdd1dull;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    // Adds x and the two nearest doubles on each side, five values in all. Stepping toward zero
    // and toward infinity brackets x only when it is positive, as it is in the calls below.
    auto with_neighbours = [&](double x) {
        double lo = x, hi = x;
        xs.push_back(x);
        for (int i = 0; i < 2; ++i) {
            lo = std::nextafter(lo, 0.0);
            hi = std::nextafter(hi, INF);
            xs.push_back(lo);
            xs.push_back(hi);
        }
    };
    for (int i = 0; i < 1500; ++i) {
        // Here the sign bit is kept, so the values have either sign; NaN and the infinities are
        // left out.
        const double x = from_bits(next());
        if (std::isfinite(x)) xs.push_back(x);
    }
    for (int i = 0; i < 1500; ++i) {
        // The top 53 bits scaled by 2^-53 give u in [0, 1), so the exponent runs evenly from -12
        // up to 17 and small and large magnitudes are equally frequent.
        const double u = static_cast<double>(next() >> 11) * 0x1p-53;
        xs.push_back(std::pow(10.0, -12 + 29 * u));
    }
    // An odd m over 2^j ends in an exact binary fraction, and adding an integer below 1000 keeps
    // it exact. This gives true ties: 1/8 is 0.125, exactly halfway at two places.
    for (int j = 1; j <= 12; ++j)
        for (int m = 1; m < 64; m += 2) xs.push_back(std::ldexp(m, -j) + static_cast<double>(next() % 1000));
    // 10^22 is the last power of ten that a double holds exactly, so each quotient is the closest
    // double to its decimal. Endings such as 99995 test carries: 9.9995 at three places lies on
    // the edge between 9.999 and 10.000.
    for (int j = 0; j <= 22; ++j)
        for (int m : {1, 5, 15, 25, 95, 105, 12345, 99995}) with_neighbours(m / std::pow(10.0, j));
    for (int k = -40; k <= 40; ++k) {
        with_neighbours(std::pow(10.0, k));
        // Gives values a little below a power of ten, such as 99.999 for k = 2 and j = 5. From j =
        // 17 on the factor rounds to 1.0 and the power itself is repeated.
        for (int j = 1; j <= 21; j += 4) with_neighbours(std::pow(10.0, k) * (1 - std::pow(10.0, -j)));
    }
    for (int k = -90; k <= 90; ++k) with_neighbours(std::ldexp(1.0, k));
    with_neighbours(1e21);
    with_neighbours(999999999999999900000.0);
    // Shifts of 4 to 43 leave integers of at most 60 down to 21 bits; those wider than 53 bits are
    // rounded by the conversion.
    for (int i = 0; i < 200; ++i) xs.push_back(static_cast<double>(next() >> (4 + i % 40)));
    for (int i = 0; i < 100; ++i) xs.push_back(from_bits(next() & 0x000FFFFFFFFFFFFFull));
    xs.push_back(0x1p-1022);
    xs.push_back(1.7976931348623157e308);

    // The doubles closest to decimals m * 10^-j (j = 2 to 8, m below 300000
    // ending in 4, 5 or 9) from above and from below, found with python3's
    // exact fractions: a few hundredths of an ulp or less away.
    const uint64_t near_decimals[] = {
        0x3ff3d70a3d70a3d7ull, 0x3ff7d70a3d70a3d7ull, 0x3ffbd70a3d70a3d7ull, 0x3fffd70a3d70a3d7ull,
        0x3fdc28f5c28f5c29ull, 0x401028f5c28f5c29ull, 0x401128f5c28f5c29ull, 0x401328f5c28f5c29ull,
        0x3fc3333333333333ull, 0x3feb333333333333ull, 0x3fdccccccccccccdull, 0x3fe4cccccccccccdull,
        0x3fa3f7ced916872bull, 0x3fe7f7ced916872bull, 0x3febf7ced916872bull, 0x402077ced916872bull,
        0x3fcc083126e978d5ull, 0x4000083126e978d5ull, 0x4001083126e978d5ull, 0x4002083126e978d5ull,
        0x3fc3d70a3d70a3d7ull, 0x3fdbd70a3d70a3d7ull, 0x3fac28f5c28f5c29ull, 0x3fd428f5c28f5c29ull,
        0x3fd3318fc504816full, 0x3fd7318fc504816full, 0x3fdb318fc504816full, 0x3fdf318fc504816full,
        0x3fb8ce703afb7e91ull, 0x3ff0ce703afb7e91ull, 0x3ff1ce703afb7e91ull, 0x3ff2ce703afb7e91ull,
        0x3f93f7ced916872bull, 0x3fcbf7ced916872bull, 0x3fbc083126e978d5ull, 0x3fc4083126e978d5ull,
        0x3fc1704ff43419e3ull, 0x3fc5704ff43419e3ull, 0x3fc9704ff43419e3ull, 0x3fcd704ff43419e3ull,
        0x3fae8fb00bcbe61dull, 0x3fe08fb00bcbe61dull, 0x3fe18fb00bcbe61dull, 0x3fe28fb00bcbe61dull,
        0x3f97318fc504816full, 0x3fbf318fc504816full, 0x3fa8ce703afb7e91ull, 0x3fb0ce703afb7e91ull,
        0x3fb049a9973d9ec7ull, 0x3fb449a9973d9ec7ull, 0x3fb849a9973d9ec7ull, 0x3fbc49a9973d9ec7ull,
        0x3f9fb65668c26139ull, 0x3fd0b65668c26139ull, 0x3fd1b65668c26139ull, 0x3f8f6cacd184c272ull,
        0x3f81704ff43419e3ull, 0x3fa9704ff43419e3ull, 0x3f9e8fb00bcbe61dull, 0x3fa68fb00bcbe61dull,
        0x3f832477ae8d46a5ull, 0x3f91b710a2e572b6ull, 0x3f99b710a2e572b6ull, 0x3f769298f4582c11ull,
        0x3f916d670ba7d3efull, 0x3f996d670ba7d3efull, 0x3f836e2145cae56cull, 0x3f7049a9973d9ec7ull,
        0x3f9849a9973d9ec7ull, 0x3f8fb65668c26139ull, 0x3f97b65668c26139ull, 0x3f42dace174fa7deull,
        0x3f58f8b4dd16f1dfull, 0x3f5c1d2c8ba43884ull, 0x3f55d43d2e89ab3aull, 0x3f61330df45f62e7ull,
        0x3f669298f4582c11ull, 0x3f636e2145cae56cull, 0x3f22dace174fa7deull, 0x3f680f507ff52dbfull,
        0x3f35ff45c5dcee83ull, 0x3f64ead8d167e71aull, 0x3f609fbac5e42559ull, 0x3f63c43274716bfeull};
    for (uint64_t b : near_decimals) with_neighbours(from_bits(b));

    size_t n = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
        // Every second value is negated, so both signs are tested without doubling the work.
        const double x = i % 2 ? -xs[i] : xs[i];
        // The ASSERTs in this lambda return only from the lambda, not from the test, so the outer
        // loop has to look for a failure itself.
        auto check = [&](NumberForm form, uint32_t p, uint8_t swf) {
            const auto want = format_number_by_digits(x, p, form, swf);
            const auto got = format_number(x, p, form, swf);
            ASSERT_TRUE(want && got);
            ASSERT_EQ(*got, *want) << std::hexfloat << x << std::defaultfloat << " form "
                                   << static_cast<int>(form) << " digits " << p << " swf " << int{swf};
            ++n;
        };
        for (uint32_t p = 0; p <= 20; ++p) {
            // Fixed is compared at both versions because its text depends on the version.
            check(NumberForm::Fixed, p, 15);
            check(NumberForm::Fixed, p, 14);
            check(NumberForm::Exponential, p, 15);
            // Precision accepts 1 to 21 digits where the other forms accept 0 to 20, hence p + 1.
            check(NumberForm::Precision, p + 1, 15);
        }
        if (HasFatalFailure()) return;  // one report, not thousands
    }
    // Each value makes 84 comparisons, four for each of 21 place counts, so passing this needs at
    // least 4762 values. It catches a change that empties the input lists.
    EXPECT_GT(n, 400000u);
}

TEST(NumberForms, RangesAreCheckedFirst) {
    using F = NumberForm;
    struct Case {
        F form;
        uint32_t p;
        bool ok;
    };
    const Case cases[] = {
        {F::Fixed, 20, true},        {F::Fixed, 21, false},     {F::Exponential, 0, true},
        {F::Exponential, 21, false}, {F::Precision, 0, false},  {F::Precision, 1, true},
        {F::Precision, 21, true},    {F::Precision, 22, false}, {F::Fixed, 0xFFFFFFFFu, false},
    };
    for (const auto& c : cases) {
        // NaN and infinity need no digits for their text, yet a bad count must still be refused
        // for them, so the range check has to come before the special values. The count 0xFFFFFFFF
        // would slip past a check that computed p + 1, which wraps to 0.
        for (double x : {1.5, NaN, INF}) {
            EXPECT_EQ(format_number(x, c.p, c.form, 15).has_value(), c.ok)
                << static_cast<int>(c.form) << " " << c.p << " " << x;
        }
    }
}

// ---------------------------------------------------------------------------
// Math

class MathNatives : public ::testing::Test {
protected:
    // A fatal failure in SetUp skips the test body, so no test runs on a runtime that did not
    // start.
    void SetUp() override { ASSERT_TRUE(rt.ok()) << rt.bootstrap_error(); }
    avm2run::Runtime rt;
};

using MathFn = Result<Value> (*)(Activation&, Value, std::span<const Value>);

TEST_F(MathNatives, AgreeWithTheCLibraryBitForBit) {
    const std::pair<const char*, MathFn> unary[] = {
        {"abs", g::math::abs},     {"acos", g::math::acos},   {"asin", g::math::asin},
        {"atan", g::math::atan},   {"cos", g::math::cos},     {"sin", g::math::sin},
        {"tan", g::math::tan},     {"exp", g::math::exp},     {"log", g::math::log},
        {"ceil", g::math::ceil},   {"floor", g::math::floor}, {"sqrt", g::math::sqrt},
        {"round", g::math::round},
    };
    auto rows = oracle("math");
    ASSERT_GT(rows.size(), 500u);
    rt.run([&](Activation& act) {
        for (const auto& r : rows) {
            MathFn f = nullptr;
            for (const auto& [name, fn] : unary)
                if (r[1] == name) f = fn;
            // A function name in the oracle with no entry in the table leaves f null, and the test
            // stops here rather than calling it.
            ASSERT_NE(f, nullptr) << r[1];
            Value arg[] = {Value::number(hex_double(r[2]))};
            auto got = f(act, Value::undefined(), std::span<const Value>(arg, 1));
            ASSERT_TRUE(got && got->kind() == Value::Kind::Number);
            EXPECT_TRUE(same_double(got->as_number(), hex_double(r[3]))) << r[1] << "(" << r[2] << ")";
        }
        // The two operands are passed in the table's order, which matters because atan2 is not
        // symmetric; the result is in column 4.
        for (const auto& r : oracle("math2")) {
            Value args[] = {Value::number(hex_double(r[2])), Value::number(hex_double(r[3]))};
            auto got = g::math::atan2(act, Value::undefined(), args);
            ASSERT_TRUE(got);
            EXPECT_TRUE(same_double(got->as_number(), hex_double(r[4]))) << "atan2 " << r[2] << " " << r[3];
        }
        // An Integer argument is widened.
        Value integer[] = {Value::integer(-7)};
        // The result must read as a Number, 7.0, although the argument was an Integer.
        EXPECT_TRUE(same_double(g::math::abs(act, Value::undefined(), integer)->as_number(), 7.0));
    });
}

TEST(MathPow, FollowsTheModelOfItsSteps) {
    auto rows = oracle("pow");
    ASSERT_GT(rows.size(), 500u);
    for (const auto& r : rows) {
        const double x = hex_double(r[1]), y = hex_double(r[2]);
        EXPECT_TRUE(same_double(g::math::power(x, y), hex_double(r[3]))) << "pow(" << x << ", " << y << ")";
    }
}

TEST(MathPow, SpecialCases) {
    struct Case {
        double x, y, want;
    };
    // Several rows differ from C's pow, so std::pow alone cannot stand in for power. 1 to infinity
    // is NaN where C gives 1, NaN to infinity is infinity where C gives NaN, and -infinity to 2.5
    // is -infinity where C gives +infinity. 2 to -1075 is half the smallest subnormal and becomes
    // 0, and 2 to 1024 is the first power of two to overflow.
    const Case cases[] = {
        {2, 10, 1024},     {2, -1075, 0},     {-8, 1.0 / 3, NaN}, {-2, 3, -8},      {NaN, 0, 1},
        {0, 0, 1},         {1, INF, NaN},     {-1, -INF, NaN},    {NaN, INF, INF},  {NaN, -INF, 0},
        {0, -3, INF},      {-0.0, -3, -INF},  {-0.0, -2, INF},    {-INF, -2, -0.0}, {-INF, 0.5, INF},
        {-INF, 2.5, -INF}, {-INF, 3, -INF},   {0.5, -INF, INF},   {2, INF, INF},    {0.5, INF, 0},
        {-0.0, 0.5, 0},    {-0.0, -0.5, INF}, {2, 1024, INF},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(same_double(g::math::power(c.x, c.y), c.want)) << "pow(" << c.x << ", " << c.y << ")";
}

// The remainder of `%` is fmod's, bit for bit: signed zeros, NaN and the
// infinities, both ends of the integer shortcut's range and past them,
// fractions, and random integers and doubles of every size.
TEST(MathModulo, IsTheCLibrarysRemainderBitForBit) {
    // These are 2^53, beyond which doubles no longer hold every integer, and 2^63, the first value
    // too large for a signed 64-bit integer.
    const double p53 = 9007199254740992.0, p63 = 9223372036854775808.0;
    const double specials[] = {0.0,           -0.0,         1.0,   -1.0,    2.0,
                               -3.0,          16.0,         -16.0, 0.5,     -2.5,
                               7.25,          1e-310,       NaN,   -NaN,    INF,
                               -INF,          p53,          -p53,  p53 - 1, -(p53 - 1),
                               p53 + 2,       -(p53 + 2),   p63,   -p63,    2147483647,
                               -2147483648.0, 4294967296.0, 1e300, -1e300,  1.7976931348623157e308};
    auto check = [](double x, double y) {
        EXPECT_TRUE(same_double(g::math::modulo(x, y), std::fmod(x, y)))
            << x << " % " << y << ": " << g::math::modulo(x, y) << " against " << std::fmod(x, y);
    };
    // Every ordered pair is tried, so each value serves as dividend and as divisor, zeros, NaNs
    // and infinities included.
    for (double x : specials)
        for (double y : specials) check(x, y);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int i = 0; i < 200000; ++i) {
        const uint64_t r = next();
        // Integers of 1 to 60 bits with either sign, or any double's bits.
        auto draw = [&](uint64_t bits) {
            if (bits & 1) {
                double d;
                const uint64_t raw = next();
                std::memcpy(&d, &raw, sizeof d);
                return d;
            }
            // The width is 1 to 60, so the shift below stays between 4 and 63. A width of 0 would
            // shift by 64, which is undefined.
            const int width = 1 + static_cast<int>((bits >> 1) % 60);
            const double v = static_cast<double>(next() >> (64 - width));
            return (bits & 2) ? -v : v;
        };
        check(draw(r), draw(r >> 8));
        // Pairs a 32-bit signed integer with a divisor of 1 to 64, taken from other bits of r, so
        // the divisor is never zero.
        check(static_cast<double>(static_cast<int32_t>(r)), static_cast<double>(1 + (r >> 40) % 64));
    }
}

TEST_F(MathNatives, RoundMaxMinAndRandom) {
    rt.run([&](Activation& act) {
        // The results are those of floor(x + 0.5): halves go up, so -2.5 becomes -2, and -0.5
        // becomes +0. 0.49999999999999994 gives 1 because adding 0.5 already rounds to 1.0 in
        // double arithmetic.
        for (auto [x, want] : {std::pair{-0.5, 0.0}, {2.5, 3.0}, {-2.5, -2.0}, {0.49999999999999994, 1.0}}) {
            Value a[] = {Value::number(x)};
            EXPECT_TRUE(same_double(g::math::round(act, Value::undefined(), a)->as_number(), want)) << x;
        }
        struct Case {
            std::vector<Value> args;
            double max, min;
        };
        // No arguments give the starting values, -infinity for max and +infinity for min. +0
        // counts as larger than -0 in either order, and a NaN decides the result even with numbers
        // after it. Other types are converted: true counts as 1 and null as 0, so the last row has
        // minimum 0.
        const Case cases[] = {
            {{}, -INF, INF},
            {{Value::number(-INF), Value::number(-INF)}, -INF, -INF},
            {{Value::number(-0.0), Value::integer(0)}, 0.0, -0.0},
            {{Value::integer(0), Value::number(-0.0)}, 0.0, -0.0},
            {{Value::integer(1), Value::number(NaN), Value::integer(3)}, NaN, NaN},
            {{Value::integer(1), Value::number(2), Value::boolean(true), Value::null()}, 2, 0},
        };
        for (const auto& c : cases) {
            EXPECT_TRUE(same_double(g::math::max(act, Value::undefined(), c.args)->as_number(), c.max));
            EXPECT_TRUE(same_double(g::math::min(act, Value::undefined(), c.args)->as_number(), c.min));
        }
        for (int i = 0; i < 2000; ++i) {
            const double r = g::math::random(act, Value::undefined(), {})->as_number();
            ASSERT_TRUE(r >= 0 && r < 1) << r;
            // Scaling by a power of two is exact, so this holds only if r times 2^31 is a whole
            // number.
            ASSERT_EQ(r, std::ldexp(std::floor(std::ldexp(r, 31)), -31));  // n x 2^-31
        }
    });
}

TEST_F(MathNatives, RandomDrawsFromThePlayersGenerator) {
    rt.run([&](Activation& act) {
        // Two generators with the same seed produce the same sequence: the native draws from one
        // through the context, and the other supplies the expected values. An extra or missing
        // draw in random would put them out of step.
        AvmRng mine(12345), same(12345);
        UpdateContext ctx(act.gc(), act.strings().interner());
        ctx.rng = &mine;
        act.context = &ctx;
        for (int i = 0; i < 5; ++i) {
            const double r = g::math::random(act, Value::undefined(), {})->as_number();
            EXPECT_EQ(r, std::ldexp(static_cast<double>(same.generate_random_number()), -31));
        }
        // The context is local to this lambda, so the activation must not keep a pointer to it
        // after the lambda ends.
        act.context = nullptr;
    });
}

}  // namespace
}  // namespace vindle::avm2
