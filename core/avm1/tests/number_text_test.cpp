// The 15-digit number formatting and the digit-summing parser, against the
// examples and against a Python model of the same algorithms (number_model.py)
// over random doubles and texts; glibc's %.15g and strtod as cross-checks.
#include "core/strings/number_text.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "base/env.hpp"

namespace vindle::common {
namespace {

// Copies the bit pattern instead of parsing a decimal, so signed zeros, subnormals and NaNs arrive
// exactly as the model wrote them. Text that is not hexadecimal makes stoull throw.
double from_bits(const std::string& hex) {
    uint64_t bits = std::stoull(hex, nullptr, 16);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// Always sixteen digits, padded with zeros, so equal strings mean equal bits: 1.0 gives
// 3ff0000000000000. The buffer of 20 leaves room for the terminator.
std::string bits_of(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    char buf[20];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(bits));
    return buf;
}

TEST(NumberText, FormatsTheExamples) {
    struct Case {
        double v;
        const char* text;
    } cases[] = {
        {0.5, "0.5"},
        {123.456, "123.456"},
        {1e15, "1e+15"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {1.0 / 3.0, "0.333333333333333"},
        {0.1 + 0.2, "0.3"},
        {2147483648.0, "2147483648"},
        {1e100, "1e+100"},
        {-1e100, "-1e+100"},
        {std::numeric_limits<double>::denorm_min(), "4.94065645841247e-324"},
        {-0.0, "0"},
        {0.0, "0"},
        {-1.5, "-1.5"},
        {12345.678901234567, "12345.6789012346"},
        {100000000000000.5, "100000000000001"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
        {-2147483648.0, "-2147483648"},
        {2147483647.0, "2147483647"},
        {-2147483649.0, "-2147483649"},
        {1e21, "1e+21"},
        {123456789012345680000.0, "1.23456789012346e+20"},
        {9.999999999999999e-7, "1e-6"},
        {std::numeric_limits<double>::max(), "1.79769313486231e+308"},  // the digit loop loses the last place
        {-0.000123, "-0.000123"},
        // Integers of every digit count, whose digits are written in pairs.
        {7.0, "7"},
        {-7.0, "-7"},
        {10.0, "10"},
        {99.0, "99"},
        {-100.0, "-100"},
        {105.0, "105"},
        {1000.0, "1000"},
        {90807.0, "90807"},
        {-199999.0, "-199999"},
        {1000000.0, "1000000"},
        {12345678.0, "12345678"},
        {-100000001.0, "-100000001"},
        {1000000000.0, "1000000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_number_15(c.v).view(), c.text) << c.v;
}

TEST(NumberText, NeverOverrunsItsBuffer) {
    // The longest forms: a negative number in the 0.0000x range and a negative
    // subnormal in exponent form.
    EXPECT_EQ(format_number_15(-0.0000123456789012345).view(), "-0.0000123456789012345");
    EXPECT_LE(format_number_15(-std::numeric_limits<double>::denorm_min() * 3).view().size(),
              NumberText::CAPACITY);
    // The fixed seed makes a failure repeatable. Raw random bits reach every exponent, including
    // infinities and NaNs, where a uniform distribution over values would hardly ever produce
    // small magnitudes.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 200000; ++i) {
        double d;
        uint64_t bits = rng();
        std::memcpy(&d, &bits, 8);
        EXPECT_LE(format_number_15(d).view().size(), NumberText::CAPACITY);
    }
}

TEST(NumberText, ParsesByDigitSums) {
    auto parse = [](std::string_view s, bool strict) { return parse_float_impl(wstr::WStr(s), strict); };
    // Adding digit by digit rounds along the way, so the result is slightly above the nearest
    // double to 3.14159. The error lies beyond the fifteenth digit, which is why formatting it
    // gives the original text back.
    EXPECT_EQ(parse("3.14159", true), 3.1415900000000003);
    // The same rounding pushes the largest finite double over the edge, so its full decimal text
    // reads as infinity.
    EXPECT_TRUE(std::isinf(parse("1.7976931348623157e308", true)));
    EXPECT_EQ(format_number_15(parse("3.14159", true)).view(), "3.14159");
    // The lenient reading passes over the second point and goes on with the fraction, giving 1.23;
    // the strict one turns the same text into NaN.
    EXPECT_EQ(parse("1.2.3", false), 1.23);
    EXPECT_TRUE(std::isnan(parse("1.2.3", true)));
    EXPECT_EQ(parse(" \t\r\n5", true), 5.0);
    EXPECT_TRUE(std::isnan(parse("5 ", true)));
    EXPECT_EQ(parse("5 ", false), 5.0);
    EXPECT_EQ(parse(".5", true), 0.5);
    EXPECT_EQ(parse("5.", true), 5.0);
    // An exponent letter with no digits after it is accepted even in strict mode and counts as
    // exponent zero.
    EXPECT_EQ(parse("5e", true), 5.0);
    EXPECT_EQ(parse("-2.5e1", true), -25.0);
    EXPECT_EQ(parse("+2.5E-1", true), 0.25);
    for (std::string_view bad : {"", ".", "-", "+", "e5", "abc", "\v5"})
        EXPECT_TRUE(std::isnan(parse(bad, true))) << bad;
}

// Values wrap to 32 signed bits: FFFFFFFF becomes -1, and 100000000 in base 16 is 2 to the 32nd,
// which wraps to 0. Text without digits, or with one stray character, gives no value, so 0 always
// means that a number was read.
TEST(NumberText, IntegerReaderWraps) {
    EXPECT_EQ(parse_wrapping_int(wstr::WStr("FFFFFFFF"), 16), -1);
    EXPECT_EQ(parse_wrapping_int(wstr::WStr("100000000"), 16), 0);
    EXPECT_EQ(parse_wrapping_int(wstr::WStr("-1F"), 16), -31);
    EXPECT_EQ(parse_wrapping_int(wstr::WStr("017"), 8), 15);
    EXPECT_EQ(parse_wrapping_int(wstr::WStr(""), 10), std::nullopt);
    EXPECT_EQ(parse_wrapping_int(wstr::WStr("-"), 10), std::nullopt);
    EXPECT_EQ(parse_wrapping_int(wstr::WStr("12a"), 10), std::nullopt);
}

// parse_sign moves the cursor it is given past at most one sign: "--5" is negative and leaves
// "-5". A leading space is no sign, so nothing is taken from " -5".
TEST(NumberText, SignReaderTakesOneUnit) {
    struct Case {
        std::string_view text;
        bool negative;
        std::string_view rest;
    };
    const Case cases[] = {{"-5", true, "5"},   {"+5", false, "5"}, {"5", false, "5"},    {"", false, ""},
                          {"--5", true, "-5"}, {"-", true, ""},    {" -5", false, " -5"}};
    for (const auto& c : cases) {
        wstr::WStr cursor(c.text);
        EXPECT_EQ(parse_sign(cursor), c.negative) << c.text;
        EXPECT_EQ(cursor.to_utf8(), c.rest) << c.text;
    }
    // 0x100 does not fit in a byte, so this text needs 16-bit units. Taking the sign off the front
    // must leave the rest wide.
    const uint16_t wide[] = {0x2D, 0x100};
    wstr::WStr cursor = wstr::WStr::from_units(std::span<const uint16_t>(wide));
    EXPECT_TRUE(parse_sign(cursor));
    EXPECT_EQ(cursor.len(), 1u);
    EXPECT_TRUE(cursor.is_wide());
}

// Runs the Python model and gives its output file.
std::string run_model(const char* mode, int count, int seed) {
    // Mode and process id in the name keep the two model tests, and processes running together,
    // from overwriting each other's output. The caller deletes the file after reading it.
    std::string out = std::string("/tmp/avm1-number-model-") + mode + "-" + std::to_string(::getpid());
    std::string cmd = std::string("python3 ") + VINDLE_SOURCE_DIR + "/core/avm1/tests/number_model.py " +
                      mode + " " + std::to_string(count) + " " + std::to_string(seed) + " " + out;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return out;
}

// atoi gives 0 for text that is no number, so such a setting asks the model for no cases at all.
int model_count() {
    // VINDLE_NUMBER_MODEL_CASES raises the count (millions for a long run).
    if (const char* n = std::getenv("VINDLE_NUMBER_MODEL_CASES")) return std::atoi(n);
    return 200000;
}

TEST(NumberText, FormatMatchesThePythonModel) {
    std::string path = run_model("format-cases", model_count(), 1);
    std::ifstream in(path);
    std::string line;
    size_t n = 0, bad = 0;
    while (std::getline(in, line)) {
        // Each line holds the bits of the input, a tab and the expected text. Passing bits keeps
        // the input exact and independent of any decimal reader.
        auto tab = line.find('\t');
        double v = from_bits(line.substr(0, tab));
        std::string want = line.substr(tab + 1);
        // A mismatch is always counted, but only the first nine are printed, so a broken formatter
        // does not flood the log with every case.
        if (format_number_15(v).view() != want && ++bad < 10) ADD_FAILURE() << bits_of(v) << " " << want;
        ++n;
    }
    std::remove(path.c_str());
    // If the model fails or stops early, the loop sees few lines or none and finds nothing bad;
    // the count is what turns that into a failure.
    EXPECT_EQ(n, static_cast<size_t>(model_count()));
    EXPECT_EQ(bad, 0u);
}

TEST(NumberText, ParseMatchesThePythonModel) {
    std::string path = run_model("parse-cases", model_count(), 2);
    std::ifstream in(path);
    std::string line;
    size_t n = 0, bad = 0;
    while (std::getline(in, line)) {
        // Only the first two tabs split the line. The text comes last so that tabs inside it,
        // which the parser takes as leading space, stay part of it.
        auto t1 = line.find('\t');
        auto t2 = line.find('\t', t1 + 1);
        std::string strict = line.substr(0, t1), lenient = line.substr(t1 + 1, t2 - t1 - 1);
        std::string text = line.substr(t2 + 1);
        std::string got_strict = bits_of(parse_float_impl(wstr::WStr(text), true));
        std::string got_lenient = bits_of(parse_float_impl(wstr::WStr(text), false));
        // Equal bits are required, so 0 and -0 count as different. NaNs are the exception: any two
        // match, because their payload bits carry no meaning here.
        auto same = [](const std::string& a, const std::string& b) {
            double x = from_bits(a), y = from_bits(b);
            return a == b || (std::isnan(x) && std::isnan(y));
        };
        if ((!same(got_strict, strict) || !same(got_lenient, lenient)) && ++bad < 10)
            ADD_FAILURE() << "'" << text << "' strict " << strict << " got " << got_strict << ", lenient "
                          << lenient << " got " << got_lenient;
        ++n;
    }
    std::remove(path.c_str());
    EXPECT_EQ(bad, 0u);
}

TEST(NumberText, AgreesWithGlibcWithinFifteenDigits) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> mant(1.0, 10.0);
    std::uniform_int_distribution<int> exp(-5, 14);
    size_t differ = 0;
    const int N = 100000;
    for (int i = 0; i < N; ++i) {
        double v = mant(rng) * std::pow(10.0, exp(rng));
        char glibc[40];
        std::snprintf(glibc, sizeof glibc, "%.15g", v);
        // The view points into the temporary result, so the text is copied before that temporary
        // goes away at the end of the statement.
        std::string ours(format_number_15(v).view());
        // The texts themselves can differ for equal values, since %.15g writes 1.5e-05 where the
        // formatter writes 0.000015. Reading both back with strtod compares the numbers only.
        double a = std::strtod(ours.c_str(), nullptr), b = std::strtod(glibc, nullptr);
        // Both keep 15 significant digits: they may differ in the last one only.
        EXPECT_LE(std::fabs(a - b), std::fabs(v) * 2e-14) << ours << " vs " << glibc;
        differ += a != b;
    }
    // Up to 5,000 of the 100,000 values may differ from glibc. The tolerance above bounds each
    // difference, and this bounds how many there are.
    EXPECT_LT(differ, static_cast<size_t>(N / 20));  // ties and summing error are rare
}

}  // namespace
}  // namespace vindle::common
