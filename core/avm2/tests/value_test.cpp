// Values: coercions, number text, number parsing and the comparisons, against
// the oracle table of number_oracle.py (node, python3 and glibc strtod) and
// tables of the cases that matter by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/avm2/equality.hpp"
#include "core/avm2/number_format.hpp"
#include "core/avm2/number_parse.hpp"
#include "core/avm2/object/namespace_object.hpp"
#include "core/avm2/object/script_object.hpp"
#include "core/avm2/tests/avm2_test_util.hpp"
#include "core/avm2/value_seams.hpp"
#include "core/avm2/whole.hpp"

namespace vindle::avm2 {
namespace {

using testing::Avm2Test;
// NaN compares unequal to itself, so tables of plain doubles that can hold it are checked through
// `same_double` and not through `EXPECT_EQ`.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Copies the eight bytes of the double into an integer, which is defined behaviour where a pointer
// cast would break the aliasing rules. On bits, -0.0 (8000000000000000) and 0.0 differ although ==
// calls them equal.
uint64_t bits_of(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}
// The inverse of `bits_of`. The oracle rows carry doubles as hexadecimal bit patterns, so
// 3ff0000000000000 becomes 1.0 here without a decimal parser having a say in the expected value.
double from_bits(uint64_t b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

// "\e" is the empty text, "\uXXXX" one unit; everything else stands for itself.
std::vector<uint16_t> unescape(const std::string& s) {
    std::vector<uint16_t> out;
    // The marker is needed because splitting a line with `getline` yields no field after a final
    // tab: a truly empty last column would be missing from the row, and the caller's index into it
    // would run past the end.
    if (s == "\\e") return out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 5 < s.size() + 1 && s[i + 1] == 'u') {
            out.push_back(static_cast<uint16_t>(std::stoul(s.substr(i + 2, 4), nullptr, 16)));
            i += 5;
        } else {
            // The cast to an unsigned byte comes first because `char` may be signed: byte 0xE9
            // would otherwise widen to the unit 0xFFE9 instead of 0x00E9.
            out.push_back(static_cast<uint8_t>(s[i]));
        }
    }
    return out;
}

// Units as a WString: 8-bit when every unit fits, else 16-bit.
wstr::WString text_of(const std::vector<uint16_t>& units, bool force_wide = false) {
    // `force_wide` puts text that would fit 8 bits into 16-bit units, so a test can run the same
    // characters through both widths.
    bool wide = force_wide;
    for (auto u : units) wide |= u > 0xFF;
    if (wide) return wstr::WString::from_wstr(wstr::WStr::from_units(std::span<const uint16_t>(units)));
    // Narrowing loses nothing here, since the loop above has found no unit over 0xFF.
    std::vector<uint8_t> narrow(units.begin(), units.end());
    return wstr::WString::from_wstr(wstr::WStr::from_units(std::span<const uint8_t>(narrow)));
}
wstr::WString text_of(std::u16string_view s, bool force_wide = false) {
    return text_of(std::vector<uint16_t>(s.begin(), s.end()), force_wide);
}

// Reads the fixture afresh and keeps the rows whose first column is the section name; that column
// stays in the row, so the data starts at index 1. A file that can't be opened gives an empty
// table and no error, which is why the callers check the row count.
std::vector<std::vector<std::string>> oracle(const std::string& section) {
    std::ifstream in(std::string(VINDLE_TEST_FIXTURES) + "/number_oracle.txt");
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string f;
        while (std::getline(ss, f, '\t')) fields.push_back(f);
        // `fields[0]` exists because empty lines were skipped above, and a line with at least one
        // character splits into at least one field.
        if (fields[0] == section) rows.push_back(fields);
    }
    return rows;
}

// Same double, NaN equal to NaN and -0 distinct from +0.
::testing::AssertionResult same_double(double got, double want) {
    if (bits_of(got) == bits_of(want) || (std::isnan(got) && std::isnan(want)))
        return ::testing::AssertionSuccess();
    char buf[96];
    // Seventeen significant digits tell two different doubles apart, and the bits beside them show
    // what decimal text hides, such as the payload of a NaN.
    std::snprintf(buf, sizeof buf, "got %.17g (%016llx), want %.17g (%016llx)", got,
                  static_cast<unsigned long long>(bits_of(got)), want,
                  static_cast<unsigned long long>(bits_of(want)));
    return ::testing::AssertionFailure() << buf;
}

// ---------------------------------------------------------------------------
// Number text

TEST(NumberText, OracleTable) {
    auto rows = oracle("tostring");
    // Without this floor a lost or cut-down fixture would leave the loop with nothing to check and
    // the test would pass.
    ASSERT_GT(rows.size(), 1000u);
    for (const auto& r : rows) {
        // Column 1 holds the input as bits and column 2 the expected text, so this test doesn't
        // depend on the number parser.
        const double x = from_bits(std::stoull(r[1], nullptr, 16));
        EXPECT_EQ(number_to_text(x).view(), r[2]) << r[1];
    }
}

TEST(NumberText, Cases) {
    struct Case {
        double x;
        const char* want;
    };
    // The rows sit on both sides of the layout changes: 1e20 is written in full and 1e21 with an
    // exponent, 0.000001 positionally and 1e-7 with an exponent. With a large positive exponent
    // the digits are cut at 15 and not rounded: 1.2345678901234567e+25 ends in 345, where rounding
    // would give 346. The powers 2^1023 and -2^1022 are pinned to a single digit, and the
    // subnormal 5e-324 to seventeen.
    const Case cases[] = {
        {NaN, "NaN"},
        {INF, "Infinity"},
        {-INF, "-Infinity"},
        {0.0, "0"},
        {-0.0, "0"},
        {1e21, "1e+21"},
        {1e-7, "1e-7"},
        {999999999999999868928.0, "999999999999999900000"},
        {1e20, "100000000000000000000"},
        {0.000001, "0.000001"},
        {5e-324, "4.9406564584124654e-324"},
        {2.225073858507201e-308, "2.225073858507201e-308"},
        {1.2345678901234567e+25, "1.23456789012345e+25"},
        {1.2345678901234568e-7, "1.2345678901234568e-7"},
        {0x1p1023, "1e+308"},
        {-0x1p1022, "-1e+308"},
        {1.7976931348623157e308, "1.79769313486231e+308"},
        {0.1 + 0.2, "0.30000000000000004"},
        // The smallest normal number is past the subnormal branch: its shortest
        // digits, uncut (the exponent is negative).
        {2.2250738585072014e-308, "2.2250738585072014e-308"},
    };
    for (const auto& c : cases) EXPECT_EQ(number_to_text(c.x).view(), c.want) << c.want;
}

// Between 1e-6 and 1e21 the text is the shortest digits (as to_chars gives
// them in exponent form, ties to even) without an exponent, laid out by
// `Digits::write_fixed`: random magnitudes on both sides of 2^53 (where whole
// numbers start to have shorter digits than their own), the powers of ten
// and their neighbours.
TEST(NumberText, PositionalTextIsTheShortestDigitsLaidOut) {
    // A fixed seed makes `mt19937_64` give the same sequence on each run, so a failing value can
    // be found again.
    std::mt19937_64 rng(53);
    std::vector<double> xs;
    for (int i = 0; i < 40000; ++i) {
        // The top 53 random bits times 2^-53 give a fraction in [0, 1), so the power runs from
        // -19.9 to about 69.7. That is from roughly 1.02e-6 to 9.6e20, just inside the positional
        // range, with the magnitudes spread evenly on a logarithmic scale.
        xs.push_back(std::exp2(-19.9 + 89.6 * static_cast<double>(rng() >> 11) * 0x1p-53));
        // Whole numbers of up to 53 bits shifted left by 0 to 29. The largest reach about 2^82,
        // far past 1e21, and are dropped by the range check in the loop below.
        xs.push_back(std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 30)));
        xs.push_back(static_cast<double>(i) * 1.37 + 0.25);
    }
    for (int k = -6; k <= 20; ++k) {
        const double p = std::pow(10.0, k);
        // One step either side of a power of ten is where the count of digits or the exponent is
        // most easily off by one. Neighbours that leave the range, such as the one below 1e-6, are
        // filtered out later.
        xs.insert(xs.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, INF)});
    }
    for (double m : {0x1p53, std::nextafter(0x1p53, 0.0), std::nextafter(0x1p53, INF), 0x1p53 + 4.0})
        xs.push_back(m);
    for (double m : xs) {
        if (!(m >= 1e-6 && m < 1e21)) continue;
        // Filled with zeros because `to_chars` writes no terminator, and the `atoi` below needs
        // one after the exponent.
        char sci[32] = {};
        const char* end = std::to_chars(sci, sci + sizeof sci, m, std::chars_format::scientific).ptr;
        const char* e = std::find(static_cast<const char*>(sci), end, 'e');
        Digits d;
        for (const char* c = sci; c != e; ++c)
            if (*c != '.') d.digits.push_back(static_cast<uint8_t>(*c - '0'));
        // Scientific form has one digit before the point, while `Digits::exponent` counts the
        // digits before it, hence the added one. For 12.5 the text is 1.25e+01: digits 125,
        // exponent 2.
        d.exponent = std::atoi(e + 1) + 1;
        std::string want;
        // Digits left over after the point. 12.5 has 3 - 2 = 1 place; 1200 has digits 12 and
        // exponent 4, so -2, which the next line turns into 0. The size is made signed first,
        // since an unsigned subtraction would wrap around.
        const int64_t places = static_cast<int64_t>(d.digits.size()) - d.exponent;
        d.write_fixed(want, places > 0 ? static_cast<uint32_t>(places) : 0);
        ASSERT_EQ(number_to_text(m).view(), want) << std::hexfloat << m;
        // The sign must be a mere prefix: the digits of -m may not differ from those of m.
        ASSERT_EQ(number_to_text(-m).view(), "-" + want) << std::hexfloat << m;
    }
}

// Values of few decimals (n / 10^k, as a text with k places reads them),
// their neighbours, and values where the scaled value nears 2^50 or two
// texts of the same length read back as the value: the text is to_chars'
// shortest fixed text.
TEST(NumberText, FewDecimalsGiveToCharsText) {
    std::mt19937_64 rng(50);
    std::vector<double> xs;
    for (int i = 0; i < 60000; ++i) {
        const int k = static_cast<int>(rng() % 18);
        const int width = 1 + static_cast<int>(rng() % 53);
        // Keeps the top `width` bits, at most 53, so the conversion to double is exact. The shift
        // lies between 11 and 63 and so stays below the width of the type. With width 7 and k = 2
        // the values are hundredths up to 1.27.
        const auto n = static_cast<double>(rng() >> (64 - width));
        const double x = n / std::pow(10.0, k);
        // The neighbours of a short decimal usually need far more digits, so a shortcut that
        // accepts a short text too eagerly would print them like x itself.
        xs.insert(xs.end(), {x, std::nextafter(x, 0.0), std::nextafter(x, INF)});
    }
    // Starts from values of magnitude 2^40 to 2^53 with full random fractions and divides them by
    // 1 up to 10^11, so that scaling by a power of ten leads back near the top of the exact whole
    // numbers.
    for (int e = 40; e <= 53; ++e)
        for (int i = 0; i < 2000; ++i)
            xs.push_back(std::ldexp(1.0 + static_cast<double>(rng() >> 11) * 0x1p-53, e) /
                         std::pow(10.0, static_cast<int>(rng() % 12)));
    for (double m : xs) {
        // The upper bound is needed for the comparison to hold. Among fixed texts of equal length
        // `to_chars` picks the one closest to the value, so a large whole number gets its own
        // digits, where the text under test has the shortest digits padded with zeros.
        if (!(m >= 1e-6 && m < 0x1p53)) continue;
        char want[64];
        const char* end = std::to_chars(want, want + sizeof want, m, std::chars_format::fixed).ptr;
        ASSERT_EQ(number_to_text(m).view(), std::string_view(want, static_cast<size_t>(end - want)))
            << std::hexfloat << m;
    }
}

TEST(NumberText, DigitGenerator) {
    // Joins digits and exponent into one string for comparison. The number after the @ says where
    // the point goes, counted from the first digit: "125@1" is 1.25 and "1@3" is 100, its trailing
    // zeros dropped.
    auto digits = [](double x, uint32_t extra) {
        auto d = Digits::generate(x, extra);
        std::string s;
        for (auto v : d.digits) s += static_cast<char>('0' + v);
        return s + "@" + std::to_string(d.exponent);
    };
    EXPECT_EQ(digits(1.25, 1), "125@1");
    EXPECT_EQ(digits(1.26, 1), "126@1");
    EXPECT_EQ(digits(100, 0), "1@3");
    EXPECT_EQ(digits(5e-324, 0), "49406564584124654@-323");
    EXPECT_EQ(digits(0.1, 0), "1@0");
    // The sign is not part of the digits: -1.5 gives the same result as 1.5 would, and the caller
    // has to write the minus.
    EXPECT_EQ(digits(-1.5, 0), "15@1");

    // Adding one to the last digit carries through the nines and drops the zeros this leaves. 999
    // with exponent 3 becomes a lone 1 with exponent 4, that is 1000; 129 becomes 13 with the
    // exponent unchanged.
    Digits d{{9, 9, 9}, 3};
    d.increment();
    EXPECT_EQ(d.digits, std::vector<uint8_t>{1});
    EXPECT_EQ(d.exponent, 4);
    Digits e{{1, 2, 9}, 0};
    e.increment();
    EXPECT_EQ(e.digits, (std::vector<uint8_t>{1, 3}));

    std::string out;
    // An exponent of zero appends nothing, so `out` is still empty for the next call and needs no
    // clearing. The function appends, which is why the later cases clear the string first.
    write_exponent(out, 0);
    EXPECT_EQ(out, "");
    write_exponent(out, -7);
    EXPECT_EQ(out, "e-7");
    out.clear();
    write_exponent(out, 21);
    EXPECT_EQ(out, "e+21");
    out.clear();
    // The second argument counts significant digits, not places after the point: 15 asked for as
    // four digits is padded to 1.500. The exponent written is one less than the stored one, here
    // 0, so no exponent part appears.
    Digits{{1, 5}, 1}.write_exponential(out, 4);
    EXPECT_EQ(out, "1.500");
    out.clear();
    // An empty digit list stands for zero and still prints a digit. Stored exponent 3 less one
    // gives the e+2.
    Digits{{}, 3}.write_exponential(out, 1);
    EXPECT_EQ(out, "0e+2");
}

TEST(Whole, TopBitsKeepTheRestAsASticky) {
    // The value is 2^100. Its top 64 bits are bits 100 down to 37, so the result is a single top
    // bit with a shift of 100 - 63 = 37.
    Whole w(1);
    w.shl(100);
    int32_t shift = 0;
    EXPECT_EQ(w.top64_sticky(shift), uint64_t{1} << 63);
    EXPECT_EQ(shift, 37);
    // The added 1 lies far below the 64 bits kept. It shows up as a set lowest bit, so that a
    // later rounding step can tell "exactly half" from "a little over half".
    w = Whole::plus(w, Whole(1));
    EXPECT_EQ(w.top64_sticky(shift), (uint64_t{1} << 63) | 1);
    Whole big(UINT64_MAX);
    // Builds the same number in two ways, once as x * 10 + 5 in one step and once by a power of
    // ten and an addition. Since x is the largest 64-bit value, the product has to carry into a
    // further word.
    big.mul_add(10, 5);
    Whole other(UINT64_MAX);
    other.times_pow10(1);
    other = Whole::plus(other, Whole(5));
    EXPECT_EQ(Whole::compare(big, other), 0);
    other.sub(Whole(UINT64_MAX));
    EXPECT_EQ(Whole::compare(big, other), 1);
    EXPECT_EQ(Whole::compare(other, big), -1);
    // Subtracting equal values has to leave a zero that `is_zero` recognises, whatever words the
    // number held before.
    Whole z(5);
    z.sub(Whole(5));
    EXPECT_TRUE(z.is_zero());
}

// ---------------------------------------------------------------------------
// Number parsing

std::optional<double> f64(std::u16string_view s, bool strict = true, uint8_t version = 11,
                          bool wide = false) {
    auto t = text_of(s, wide);
    return string_to_f64(t.as_wstr(), version, strict);
}

TEST(NumberParse, OracleTable) {
    auto rows = oracle("parse");
    ASSERT_GT(rows.size(), 1000u);
    for (const auto& r : rows) {
        auto t = text_of(unescape(r[2]));
        auto got = string_to_f64(t.as_wstr(), 11, true);
        // Stops the test on an empty result, because the next line reads the value out of the
        // optional.
        ASSERT_TRUE(got.has_value()) << r[1] << " " << r[2];
        EXPECT_TRUE(same_double(*got, from_bits(std::stoull(r[3], nullptr, 16)))) << r[1] << " " << r[2];
    }
}

TEST(NumberParse, StrictCases) {
    struct Case {
        std::u16string_view text;
        std::optional<double> want;
    };
    // In strict mode an empty or blank text is 0, yet a lone "." or "-" is no number. An exponent
    // mark without digits is accepted in "1e" and "1e+" but refused in "1e-". "Infinity" may be
    // followed by a space and more text, but not directly by a letter. The row with a NUL gives
    // its length explicitly, since a view made from a bare pointer would end at the NUL and miss
    // the "abc" after it.
    const Case cases[] = {
        {u"", 0.0},
        {u" \t\n", 0.0},
        {u"12  ", 12.0},
        {u"12px", std::nullopt},
        {u"1e5", 100000.0},
        {u"1e-", std::nullopt},
        {u"1e", 1.0},
        {u"1e+", 1.0},
        {u"-Infinity", -INF},
        {u"+Infinity", INF},
        {u"Infinity x", INF},
        {u"Infinityx", std::nullopt},
        {u"Infinity", INF},
        {u".5", 0.5},
        {u"5.", 5.0},
        {u".", std::nullopt},
        {u"-", std::nullopt},
        {u"-0", -0.0},
        {std::u16string_view(u"12\0abc", 6), 12.0},
        {u"0x1A", std::nullopt},
        {u"1.5.3", std::nullopt},
        {u"1234567890123456e19", 1.234567890123456e34},
        {u"123456789012345678901234567890", 123456789012345678901234567890.0},
        {u"0.30000000000000004", 0.30000000000000004},
        {u"00000000000000000000001", 1.0},
        {u"NaN", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = f64(c.text);
        // Once both sides agree on having a value, testing `got` is enough for reading `c.want` as
        // well.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << std::string(c.text.begin(), c.text.end());
        if (got) {
            EXPECT_TRUE(same_double(*got, *c.want)) << std::string(c.text.begin(), c.text.end());
        }
    }
}

TEST(NumberParse, LenientCasesAndTheMultiPointQuirk) {
    // Without strict mode, reading stops at the first character that doesn't fit and the part
    // before it counts. There must be at least one digit, so the empty and the blank text give no
    // value here, while strict mode makes them 0.
    EXPECT_EQ(f64(u"12px", false), 12.0);
    EXPECT_EQ(f64(u"  3.14abc", false), 3.14);
    EXPECT_EQ(f64(u"abc", false), std::nullopt);
    EXPECT_EQ(f64(u"", false), std::nullopt);
    EXPECT_EQ(f64(u"   ", false), std::nullopt);
    EXPECT_EQ(f64(u"1ex", false), 1.0);
    // The digits read on past a second point up to SWF 10 only.
    EXPECT_EQ(f64(u"1.5.3", false, 10), 15.3);
    // The digits of all groups are joined and the last point places the fraction: "1.5.3" collects
    // 153 with one digit after that point, so 15.3. From version 11 the second point ends the
    // number, leaving 1.5.
    EXPECT_EQ(f64(u"1.5.3", false, 9), 15.3);
    EXPECT_EQ(f64(u"1.5.3", false, 11), 1.5);
    // Three points work the same way: 15325 with two digits after the last point is 153.25.
    EXPECT_EQ(f64(u"1.5.3.25x", false, 10), 153.25);
    // The joining applies to digits and points before an exponent. Once "e2" has been read, the
    // later point ends the text, so the result is 1.5 * 100. A space ends it too, as the next case
    // shows.
    EXPECT_EQ(f64(u"1.5e2.3", false, 10), 150.0);
    EXPECT_EQ(f64(u"1.5 .3", false, 10), 1.5);
}

TEST(NumberParse, SixteenBitWhiteSpace) {
    const char16_t spaces[] = {0x2000, 0x2005, 0x200B, 0x2028, 0x2029, 0x205F, 0x3000, 9, 13, 32};
    for (char16_t sp : spaces) {
        std::u16string t = std::u16string(1, sp) + u"12" + std::u16string(1, sp);
        // The text is forced wide so that 9, 13 and 32 also go through the 16-bit path. Both ends
        // carry the space, because leading and trailing white space are skipped at different
        // points of the parse.
        EXPECT_EQ(f64(t, true, 11, true), 12.0) << static_cast<int>(sp);
        EXPECT_EQ(string_to_int(text_of(t, true).as_wstr(), 10, true), 12.0) << static_cast<int>(sp);
    }
    // These look like spaces but must not be skipped. Since they come first, even the lenient
    // reading finds no digit to start with. 0x200C sits right beside the accepted 0x200B, which
    // pins the upper end of that range.
    const char16_t not_spaces[] = {0x00A0, 0x1680, 0x180E, 0x202F, 0xFEFF, 0x200C};
    for (char16_t sp : not_spaces) {
        std::u16string t = std::u16string(1, sp) + u"12";
        EXPECT_EQ(f64(t, true, 11, true), std::nullopt) << static_cast<int>(sp);
        EXPECT_EQ(f64(t, false, 11, true), std::nullopt) << static_cast<int>(sp);
    }
    // In 8-bit text only 9 to 13 and 32 are white space.
    EXPECT_EQ(f64(u"\u00A012"), std::nullopt);
    // A 16-bit unit whose low byte is a digit is no digit.
    EXPECT_EQ(f64(std::u16string(1, char16_t(0x0131)), true, 11, true), std::nullopt);
}

TEST(NumberParse, ExponentsPastTheDoubleRange) {
    // Infinity or zero at once, never a big integer of the exponent's size.
    EXPECT_EQ(f64(u"1e400"), INF);
    EXPECT_EQ(f64(u"-1e400"), -INF);
    // The exponent is the largest 32-bit integer, so adding the digit count to it in 32 bits would
    // overflow and could flip the result to zero. The case with -2147483648 checks the same at the
    // other end.
    EXPECT_EQ(f64(u"1234567890123456789e2147483647"), INF);
    EXPECT_EQ(f64(u"1e99999999999999999999"), INF);
    // Compared with `same_double` because `EXPECT_EQ` would take -0.0 for 0.0, and an underflow
    // has to keep the sign of the text.
    EXPECT_TRUE(same_double(*f64(u"1e-99999999999999999999"), 0.0));
    EXPECT_TRUE(same_double(*f64(u"-1234567890123456789e-2147483648"), -0.0));
    EXPECT_TRUE(same_double(*f64(u"1e-400"), 0.0));
    // Zero digits stay zero whatever the exponent.
    EXPECT_TRUE(same_double(*f64(u"0e400"), 0.0));
    EXPECT_TRUE(same_double(*f64(u"-0000000000000000000e99999"), -0.0));
    // The edges of the range.
    EXPECT_EQ(f64(u"1.7976931348623157e308"), 1.7976931348623157e308);
    // Moving the point by 16 places turns e308 into e292, so this is the largest finite double
    // again, reached from a whole number. The next text ends in 9 instead of 7, lies more than
    // half a step above that double, and rounds to infinity.
    EXPECT_EQ(f64(u"17976931348623157e292"), 1.7976931348623157e308);
    EXPECT_EQ(f64(u"17976931348623159e292"), INF);
    EXPECT_EQ(f64(u"4.9406564584124654e-324"), 5e-324);
    // An exponent that saturates still counts the fraction digits.
    EXPECT_EQ(f64(u"0.000e2147483648"), 0.0);
}

TEST(NumberParse, LongDigitTexts) {
    // 400 digits and a point: the digits alone overflow a double.
    std::u16string t = u"1";
    // The text is 10^399 times 10^-399. Turning the digits into a double before applying the
    // exponent would give infinity, so the exponent has to be taken into account first.
    t += std::u16string(399, u'0');
    t += u"e-399";
    EXPECT_EQ(f64(t), 1.0);
    // The value is about 1.23e-301, so the check below compares a ratio with 1. An absolute
    // tolerance of 1e-15 would accept even zero.
    std::u16string frac = u"0." + std::u16string(300, u'0') + u"1234567890123456789";
    // The digits are rounded once, then divided by 10^12 and 10^307.
    EXPECT_NEAR(*f64(frac) / 1.234567890123456789e-301, 1.0, 1e-15);
    // A hundred thousand digits read in linear time.
    std::u16string many = u"3." + std::u16string(100000, u'3');
    EXPECT_EQ(f64(many), 3.3333333333333335);
    std::u16string ints(100000, u'9');
    EXPECT_EQ(f64(ints), INF);
}

// Digits are gathered on 64 bits; the plain steps (Horner's rule up to 15
// digits, the big integer past them) must give the same double, bit for bit,
// for every form: digits and point placed anywhere, leading zeros,
// exponents, signs, both widths, the multi-point reading up to SWF 10, and
// the 15/16 and 19/20-digit edges.
TEST(NumberParse, SixtyFourBitDigitsGiveTheBigIntegersDouble) {
    std::mt19937_64 rng(86);
    // Fixed texts around the limits of the fast path: 9999999999999999999 is the largest number of
    // 19 digits, 18446744073709551615 is 2^64 - 1, and 999999999999999 is the last one with 15.
    // Others have leading zeros that must not count as significant digits, or many points.
    std::vector<std::string> texts = {
        "9999999999999999999",
        "10000000000000000000",
        "18446744073709551615",
        "1844674407370955161.5",
        "0.1000000000000000055",
        "27.650000000000002",
        "1234567890123456789e-30",
        "0000000000000001234567890123456",
        "-0.30000000000000004",
        "4.9406564584124654e-324",
        "2.2250738585072011e-308",
        "1.7976931348623157e308",
        "12345678901234567.e-3",
        ".1234567890123456789",
        "1.5.3.1234567890123456",
        "999999999999999",
        "9999999999999999",
        "000000000000000123e5",
        "123456789012345e7",
        "1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17.18.19.20",
        "0.0.0.0.1",
        "1e-",
        "00.",
    };
    char buf[64];
    for (int i = 0; i < 20000; ++i) {
        // Random bits read as a double spread the exponents over the whole range, subnormals
        // included. Infinities and NaN are skipped, as `snprintf` would write them as words.
        uint64_t bits = rng();
        double x;
        std::memcpy(&x, &bits, sizeof x);
        if (!std::isfinite(x)) continue;
        // Gives 16 to 19 significant digits, past the 15 of the plain steps but still within 64
        // bits. "%e" counts the places after the first digit, hence the minus one below.
        const int digits = 16 + static_cast<int>(rng() % 4);
        std::snprintf(buf, sizeof buf, "%.*e", digits - 1, x);
        texts.emplace_back(buf);
        // The same digits written out with the point moved.
        const double y = std::ldexp(static_cast<double>(rng() >> 11), -static_cast<int>(rng() % 80));
        std::snprintf(buf, sizeof buf, "%.*g", digits, y);
        texts.emplace_back(buf);
        // Pads with zeros to a width of 30, so that a text of many characters may still have few
        // significant digits.
        std::snprintf(buf, sizeof buf, "%0*.*f", 30, static_cast<int>(rng() % 20), y);
        texts.emplace_back(buf);
        // Up to 15 digits, with and without an exponent.
        std::snprintf(buf, sizeof buf, "%.*g", 1 + static_cast<int>(rng() % 15), x);
        texts.emplace_back(buf);
        std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(rng() % 8), y);
        texts.emplace_back(buf);
    }
    for (const std::string& text : texts) {
        // Two widths, two versions and two modes make eight comparisons per text. Versions 10 and
        // 11 lie on either side of the multi-point change.
        for (bool wide : {false, true}) {
            auto t = text_of(std::u16string(text.begin(), text.end()), wide);
            for (uint8_t version : {uint8_t{10}, uint8_t{11}}) {
                for (bool strict : {true, false}) {
                    const auto got = string_to_f64(t.as_wstr(), version, strict);
                    // The reference works on the big integer throughout. It has to agree on
                    // whether there is a value at all, not just on the value, so that both accept
                    // and refuse the same texts.
                    const auto want = string_to_f64_by_whole(t.as_wstr(), version, strict);
                    ASSERT_EQ(got.has_value(), want.has_value()) << text;
                    if (got) {
                        // The loops cover about a hundred thousand texts, so the first difference
                        // stops the test instead of filling the log.
                        ASSERT_TRUE(same_double(*got, *want))
                            << text << " wide " << wide << " v" << int(version);
                    }
                }
            }
        }
    }
}

TEST(NumberParse, StringToInt) {
    // The radix must lie between 2 and 36, or be 0 to let the text decide. Failure is reported as
    // NaN, not as an empty optional as in `string_to_f64`.
    auto i = [](std::u16string_view s, int32_t radix, bool strict = true) {
        return string_to_int(text_of(s).as_wstr(), radix, strict);
    };
    // 35 * 36 + 35 = 1295, the largest two-digit number in the largest radix.
    EXPECT_EQ(i(u"zz", 36), 1295.0);
    EXPECT_TRUE(std::isnan(i(u"10", 1)));
    EXPECT_TRUE(std::isnan(i(u"10", 37)));
    EXPECT_TRUE(std::isnan(i(u"0x", 16)));
    // A prefix with no digit after it is no number, whether the radix was given as 16 or found
    // from the prefix.
    EXPECT_TRUE(std::isnan(i(u"0x", 0)));
    EXPECT_EQ(i(u"0x1A", 16), 26.0);
    EXPECT_EQ(i(u"1A", 16), 26.0);
    EXPECT_EQ(i(u"0X1a", 0), 26.0);
    // The sign stands before the prefix, so it has to be read first for the "0x" to be recognised.
    EXPECT_EQ(i(u"-0x10", 0), -16.0);
    EXPECT_EQ(i(u" 0x10 ", 0), 16.0);
    EXPECT_TRUE(std::isnan(i(u"0x10", 10)));
    // With radix 10 the prefix has no meaning: the "0" is a digit and the "x" ends the number.
    // Strict mode refuses the leftover, as the case above shows.
    EXPECT_EQ(i(u"0x10", 10, false), 0.0);
    EXPECT_TRUE(std::isnan(i(u"12px", 10)));
    EXPECT_EQ(i(u"12px", 10, false), 12.0);
    // Unlike in the strict float parse, the empty text is not 0 here.
    EXPECT_TRUE(std::isnan(i(u"", 10)));
    EXPECT_TRUE(std::isnan(i(u"-", 10)));
    EXPECT_EQ(i(u"777", 8), 511.0);
    EXPECT_TRUE(std::isnan(i(u"8", 8)));
    // The expected value is 2^65 itself: doubles of that size lie thousands apart, so the - 1 has
    // no effect. The digits exceed 64 bits, so an integer accumulator would have lost the top one.
    EXPECT_EQ(i(u"11111111111111111111111111111111111111111111111111111111111111111", 2), 0x1p64 * 2 - 1);
}

// ---------------------------------------------------------------------------
// Coercions

// Classes standing for the built-in types, exported under their names.
struct Classes {
    gc::Gc<ClassData> int_, uint_, number, boolean, void_, object, string, user, sub, iface, impl;
};

// Builds the class tree the coercion tests share: SubThing extends Thing, which extends Object,
// and Impl implements IThing while Thing does not. It changes the player of the running test,
// since it exports classes and marks the existing object class.
Classes make_classes(Activation& act) {
    auto pub = act.avm2().namespaces.public_all();
    auto name = [&](const char* n) { return QName(pub, AvmString(act.strings().intern_static(n))); };
    auto builtin = [&](const char* n, BuiltinType t) {
        auto c = testing::complete_class(act, name(n), act.avm2().object_class, ClassAttributes::FINAL);
        c->builtin_type = t;
        Domain::export_class(act.gc(), act.avm2().playerglobals_domain, c->name.local_name(), pub, c);
        return c;
    };
    Classes c;
    c.int_ = builtin("int", BuiltinType::Int);
    c.uint_ = builtin("uint", BuiltinType::Uint);
    c.number = builtin("Number", BuiltinType::Number);
    c.boolean = builtin("Boolean", BuiltinType::Boolean);
    c.void_ = builtin("void", BuiltinType::Void);
    c.string = builtin("String", BuiltinType::String);
    c.object = act.avm2().object_class;
    // This class belongs to the player already, so it is marked in place and not created again;
    // the classes made above have it as their superclass.
    c.object->builtin_type = BuiltinType::Object;
    c.iface = testing::complete_class(act, name("IThing"), {}, ClassAttributes::INTERFACE);
    c.user = testing::complete_class(act, name("Thing"), c.object);
    c.sub = testing::complete_class(act, name("SubThing"), c.user);
    // Impl is put together by hand because the declared interface has to be in the list before the
    // interfaces are gathered, and these have to be known before the vtable is built.
    c.impl = Class::custom_new(act.gc(), name("Impl"), c.object, Method(), {});
    c.impl->declared_interfaces.push_back(c.iface);
    auto ifaces = Class::gather_interfaces(c.impl, act);
    Class::init_vtable_with_interfaces(c.impl, act, std::move(*ifaces));
    return c;
}

Value str(Activation& act, std::string_view s) { return Value::string(AvmString::new_utf8(act.gc(), s)); }
// The vtable comes from the class, so the class must be complete before an object is made of it.
Value obj(Activation& act, gc::Gc<ClassData> cls) {
    return Value::object(ScriptObject::custom_object(act.gc(), cls, Object(), cls->vtable));
}

class ValueCoercions : public Avm2Test {};

TEST_F(ValueCoercions, LayoutAndDebugForm) {
    EXPECT_LE(sizeof(Value), 16u);
    run([&](Activation& act) {
        EXPECT_EQ(Value().debug_string(), "Undefined");
        EXPECT_EQ(Value::null().debug_string(), "Null");
        EXPECT_EQ(Value::boolean(true).debug_string(), "Bool(true)");
        EXPECT_EQ(Value::number(1.5).debug_string(), "Number(1.5)");
        EXPECT_EQ(Value::integer(3).debug_string(), "Integer(3)");
        EXPECT_EQ(str(act, "a\"b").debug_string(), "String(\"a\\\"b\")");
        // Payload reads of another kind give the empty payload.
        EXPECT_FALSE(Value::number(1).as_object());
        // Integer and Number are separate kinds, so `as_number` doesn't convert an Integer.
        // `as_f64` on the next line reads the same value as a double.
        EXPECT_EQ(Value::integer(7).as_number(), 0.0);
        EXPECT_EQ(Value::integer(7).as_f64(), 7.0);
    });
}

TEST_F(ValueCoercions, ToBooleanAndToNumber) {
    run([&](Activation& act) {
        make_classes(act);
        struct Case {
            Value v;
            bool b;
            double n;
        };
        // Truth and number of a string are independent: "0" and "  " are true since they aren't
        // empty, yet both convert to 0. Hexadecimal text works here with spaces and a sign,
        // although `string_to_f64` alone refuses "0x1A". Undefined gives NaN where null gives 0.
        const Case cases[] = {
            {Value(), false, NaN},
            {Value::null(), false, 0},
            {Value::boolean(true), true, 1},
            {Value::boolean(false), false, 0},
            {Value::number(-0.0), false, -0.0},
            {Value::number(NaN), false, NaN},
            {Value::number(0.5), true, 0.5},
            {Value::integer(0), false, 0},
            {Value::integer(-3), true, -3},
            {str(act, ""), false, 0},
            {str(act, "  "), true, 0},
            {str(act, " 12.5e1 "), true, 125},
            {str(act, "0x1A"), true, 26},
            {str(act, " 0x10 "), true, 16},
            {str(act, "-0x10"), true, -16},
            {str(act, "1e"), true, 1},
            {str(act, "12px"), true, NaN},
            {str(act, "0"), true, 0},
        };
        for (const auto& k : cases) {
            EXPECT_EQ(k.v.coerce_to_boolean(), k.b) << k.v.debug_string();
            auto n = k.v.coerce_to_number(act);
            ASSERT_TRUE(n.has_value());
            EXPECT_TRUE(same_double(*n, k.n)) << k.v.debug_string();
        }
    });
}

TEST_F(ValueCoercions, ToInt32AndToUint32) {
    run([&](Activation& act) {
        struct Case {
            Value v;
            int32_t i;
            uint32_t u;
        };
        // The number is cut towards zero and then reduced modulo 2^32, and both results share the
        // same 32 bits. -4294967297 is -(2^32 + 1), so it leaves -1, or 4294967295 unsigned. 1e300
        // is a multiple of 2^32 and leaves 0, as do NaN and the infinities. "4294967296.5" loses
        // its fraction first and then wraps to 0.
        const Case cases[] = {
            {Value::number(NaN), 0, 0},
            {Value::number(INF), 0, 0},
            {Value::number(-INF), 0, 0},
            {Value::number(2147483648.0), INT32_MIN, 2147483648u},
            {Value::number(-4294967297.0), -1, 4294967295u},
            {Value::number(4294967297.0), 1, 1},
            {Value::number(-1.5), -1, 4294967295u},
            {Value::number(1e300), 0, 0},
            {Value::integer(-1), -1, 4294967295u},
            {Value::boolean(true), 1, 1},
            {Value(), 0, 0},
            {Value::null(), 0, 0},
            {str(act, "-2"), -2, 4294967294u},
            {str(act, "4294967296.5"), 0, 0},
            {str(act, "x"), 0, 0},
        };
        for (const auto& k : cases) {
            EXPECT_EQ(k.v.coerce_to_i32(act).value(), k.i) << k.v.debug_string();
            EXPECT_EQ(k.v.coerce_to_u32(act).value(), k.u) << k.v.debug_string();
        }
    });
}

TEST_F(ValueCoercions, ToString) {
    run([&](Activation& act) {
        make_classes(act);
        const auto& common = act.strings().common();
        auto s = [&](Value v) { return v.coerce_to_string(act).value(); };
        EXPECT_EQ(s(Value()).to_utf8(), "undefined");
        EXPECT_EQ(s(Value::null()).to_utf8(), "null");
        EXPECT_EQ(s(Value::boolean(false)).to_utf8(), "false");
        // Written as a subtraction because 2147483648 doesn't fit an `int`, so the minimum can't
        // be spelled as one negated `int` literal.
        EXPECT_EQ(s(Value::integer(-2147483647 - 1)).to_utf8(), "-2147483648");
        EXPECT_EQ(s(Value::integer(42)).to_utf8(), "42");
        EXPECT_EQ(s(Value::number(-0.0)).to_utf8(), "0");
        EXPECT_EQ(s(Value::number(1e21)).to_utf8(), "1e+21");
        // The fixed texts and single digits are the common strings.
        for (int i = 0; i <= 9; ++i) EXPECT_TRUE(s(Value::integer(i)).ptr_eq(common.ascii_char('0' + i)));
        EXPECT_TRUE(s(Value::number(NaN)).ptr_eq(common.str_NaN));
        EXPECT_TRUE(s(Value::number(-INF)).ptr_eq(common.str_minus_Infinity));
        EXPECT_TRUE(s(Value::number(0)).ptr_eq(common.ascii_char('0')));
        EXPECT_TRUE(s(Value::boolean(true)).ptr_eq(common.str_true));
        auto text = str(act, "same");
        EXPECT_TRUE(s(text).ptr_eq(text.as_string()));
        // Every small number's text, of an int and of a Number, whether it is
        // a shared string (one or two digits) or one made anew.
        for (int i = -12; i <= 120; ++i) {
            EXPECT_EQ(s(Value::integer(i)).to_utf8(), std::to_string(i));
            EXPECT_EQ(s(Value::number(i)).to_utf8(), std::to_string(i));
        }
        EXPECT_EQ(s(Value::number(12.5)).to_utf8(), "12.5");
        // Those of 0..99 are the common strings, of an int and of a Number.
        for (uint32_t i = 0; i < 100; ++i) {
            EXPECT_TRUE(s(Value::integer(static_cast<int32_t>(i))).ptr_eq(common.small_number(i))) << i;
            EXPECT_TRUE(s(Value::number(i)).ptr_eq(common.small_number(i))) << i;
        }
        // Negative zero equals 0 but has its sign bit set; it has to find the same shared "0" and
        // gain no minus.
        EXPECT_TRUE(s(Value::number(-0.0)).ptr_eq(common.ascii_char('0')));
        // Fractions inside 0..99 must not be cut to an index into the shared strings: 99.5 would
        // come out as "99" and 0.5 as "0". The values -1 and 100 lie just outside that range.
        EXPECT_EQ(s(Value::number(99.5)).to_utf8(), "99.5");
        EXPECT_EQ(s(Value::number(0.5)).to_utf8(), "0.5");
        EXPECT_EQ(s(Value::number(-1)).to_utf8(), "-1");
        EXPECT_EQ(s(Value::number(100)).to_utf8(), "100");
        // A longer text made from a shared one leaves the shared one as it was.
        common::AvmString forty_two = s(Value::integer(42));
        auto longer = common::AvmString::concat(act.gc(), forty_two, str(act, "x").as_string());
        EXPECT_EQ(longer.to_utf8(), "42x");
        EXPECT_EQ(forty_two.to_utf8(), "42");
        // Converts 42 once more, so that a shared string changed in place by the concatenation
        // would be noticed here too.
        EXPECT_EQ(s(Value::integer(42)).to_utf8(), "42");
    });
}

TEST_F(ValueCoercions, ToPrimitive) {
    run([&](Activation& act) {
        make_classes(act);
        const Value prims[] = {Value(), Value::null(), Value::integer(1), str(act, "x")};
        for (const auto& p : prims) {
            // A primitive comes back as it is whatever the hint, null and undefined included. The
            // integer isn't turned into text even when a string is asked for.
            EXPECT_EQ(p.coerce_to_primitive(std::nullopt, act).value(), p);
            EXPECT_EQ(p.coerce_to_primitive(Hint::String, act).value(), p);
        }
        // Objects call their toString and valueOf: object_access_test.
    });
}

TEST_F(ValueCoercions, CoerceToType) {
    run([&](Activation& act) {
        auto c = make_classes(act);
        auto to = [&](Value v, gc::Gc<ClassData> cls) { return v.coerce_to_type(act, *cls); };
        struct Case {
            Value v;
            gc::Gc<ClassData> cls;
            Value want;
        };
        auto thing = obj(act, c.sub);
        auto impl = obj(act, c.impl);
        // Undefined becomes null for String, Object and user classes, NaN for Number, 0 for the
        // integer types, and stays undefined for void. A uint result is an Integer when it fits a
        // signed 32-bit int and a Number otherwise: -1 turns into Number(4294967295), while 5.0
        // turns into Integer(5).
        const Case cases[] = {
            {Value(), c.string, Value::null()},
            {Value(), c.void_, Value()},
            {Value::null(), c.void_, Value()},
            {Value(), c.number, Value::number(NaN)},
            {Value(), c.int_, Value::integer(0)},
            {Value(), c.uint_, Value::integer(0)},
            {Value(), c.boolean, Value::boolean(false)},
            {Value(), c.object, Value::null()},
            {Value(), c.user, Value::null()},
            {Value::integer(-1), c.uint_, Value::number(4294967295.0)},
            {Value::number(5.0), c.uint_, Value::integer(5)},
            {Value::number(3e9), c.uint_, Value::number(3e9)},
            {Value::number(-1.5), c.int_, Value::integer(-1)},
            {Value::integer(7), c.number, Value::number(7)},
            {str(act, "12"), c.int_, Value::integer(12)},
            {Value::number(2.5), c.string, str(act, "2.5")},
            {Value::integer(0), c.boolean, Value::boolean(false)},
            {str(act, "5"), c.object, str(act, "5")},
            {Value::number(NaN), c.object, Value::number(NaN)},
            {thing, c.user, thing},
            {thing, c.sub, thing},
            {thing, c.object, thing},
            {impl, c.iface, impl},
        };
        for (const auto& k : cases) {
            auto got = to(k.v, k.cls);
            ASSERT_TRUE(got.has_value()) << k.v.debug_string() << " to " << debug_string(*k.cls);
            EXPECT_EQ(*got, k.want) << k.v.debug_string() << " to " << debug_string(*k.cls);
            // The kind is checked besides the value, because 5 as an Integer and 5 as a Number are
            // the same number but differ in how they are stored.
            EXPECT_EQ(got->kind(), k.want.kind()) << k.v.debug_string();
        }
        // Failures name the offending value, with strings in quotes and objects by their class,
        // and the target type. A parent instance doesn't pass as its subclass, and SubThing fails
        // for IThing because it has no such interface in its chain. Void takes null and undefined
        // but refuses 5.
        EXPECT_AVM2_ERROR(to(str(act, "5"), c.user), TypeError, 1034,
                          "Error #1034: Type Coercion failed: cannot convert \"5\" to Thing.");
        EXPECT_AVM2_ERROR(to(obj(act, c.user), c.sub), TypeError, 1034,
                          "Error #1034: Type Coercion failed: cannot convert Thing@00000000000 to SubThing.");
        EXPECT_AVM2_ERROR(to(Value::integer(5), c.void_), TypeError, 1034,
                          "Error #1034: Type Coercion failed: cannot convert 5 to void.");
        EXPECT_AVM2_ERROR(
            to(thing, c.iface), TypeError, 1034,
            "Error #1034: Type Coercion failed: cannot convert SubThing@00000000000 to IThing.");
    });
}

TEST_F(ValueCoercions, IsOfTypeAndInstanceClass) {
    run([&](Activation& act) {
        auto c = make_classes(act);
        auto thing = obj(act, c.sub);
        struct Case {
            Value v;
            gc::Gc<ClassData> cls;
            bool want;
        };
        // The test goes by value and not by how the number is stored: Number(3.0) is an int, and
        // 4294967295.0 is a uint but no int. Null is not an Object here, although coercing it to
        // that type succeeds. Strings and numbers are matched against user classes without
        // conversion.
        const Case cases[] = {
            {Value::number(3.0), c.int_, true},
            {Value::number(3.5), c.int_, false},
            {Value::number(-0.0), c.int_, true},
            {Value::number(NaN), c.int_, false},
            {Value::number(2147483648.0), c.int_, false},
            {Value::number(4294967295.0), c.uint_, true},
            {Value::number(4294967295.0), c.int_, false},
            {Value::number(-1.0), c.uint_, false},
            {Value::integer(-1), c.uint_, false},
            {Value::integer(-1), c.int_, true},
            {Value::integer(1), c.number, true},
            {Value::boolean(true), c.boolean, true},
            {Value::integer(1), c.boolean, false},
            {Value(), c.void_, true},
            {Value::null(), c.void_, false},
            {str(act, ""), c.string, true},
            {Value::null(), c.object, false},
            {Value::integer(0), c.object, true},
            {thing, c.user, true},
            {thing, c.iface, false},
            {obj(act, c.impl), c.iface, true},
            {obj(act, c.user), c.sub, false},
            {str(act, "Thing"), c.user, false},
        };
        for (const auto& k : cases)
            EXPECT_EQ(k.v.is_of_type(act, *k.cls), k.want)
                << k.v.debug_string() << " is " << debug_string(*k.cls);
        EXPECT_EQ(Value::boolean(true).instance_class(act), c.boolean);
        // The class of an Integer is Number, not int, even though the same value passes the int
        // check above.
        EXPECT_EQ(Value::integer(1).instance_class(act), c.number);
        EXPECT_EQ(Value::number(1).instance_class(act), c.number);
        EXPECT_EQ(str(act, "").instance_class(act), c.string);
        EXPECT_EQ(thing.instance_class(act), c.sub);
    });
}

// ---------------------------------------------------------------------------
// Equality and comparison

Value primitive(Activation& act, const std::string& f) {
    if (f == "u") return Value();
    if (f == "n") return Value::null();
    if (f.starts_with("b:")) return Value::boolean(f[2] == '1');
    if (f.starts_with("d:")) return Value::number(from_bits(std::stoull(f.substr(2), nullptr, 16)));
    // What remains is a string field: two characters of prefix, then the escaped text, which may
    // be the empty-text marker.
    auto t = text_of(unescape(f.substr(2)));
    return Value::string(AvmString::make(act.gc(), t.as_wstr()));
}

// The Integer variant beside the Number one, for integral numbers.
std::vector<Value> variants(Value v) {
    std::vector<Value> out{v};
    if (v.kind() == Value::Kind::Number) {
        const double d = v.as_number();
        // NaN fails the first comparison and the infinities fail the range check, which has to
        // come before the cast because converting an out-of-range double to an integer is
        // undefined. Negative zero is left out since an integer can't hold its sign.
        if (d == std::trunc(d) && d >= -2147483648.0 && d <= 2147483647.0 && !(d == 0 && std::signbit(d)))
            out.push_back(Value::integer(static_cast<int32_t>(d)));
    }
    return out;
}

class ValueComparisons : public Avm2Test {};

TEST_F(ValueComparisons, OracleTable) {
    auto rows = oracle("compare");
    ASSERT_GT(rows.size(), 1000u);
    run([&](Activation& act) {
        for (const auto& r : rows) {
            // A row with two integral numbers is run in four combinations, so the mixed Integer
            // and Number paths have to give the same answers as plain Numbers.
            for (const Value& x : variants(primitive(act, r[1]))) {
                for (const Value& y : variants(primitive(act, r[2]))) {
                    const std::string what = x.debug_string() + " vs " + y.debug_string();
                    // Column 3 holds four flags in the order ==, ===, < and >=, with '1' for true.
                    EXPECT_EQ(abstract_eq(x, y, act).value(), r[3][0] == '1') << "== " << what;
                    EXPECT_EQ(strict_eq(x, y), r[3][1] == '1') << "=== " << what;
                    auto lt = abstract_lt(x, y, act).value();
                    // A comparison with NaN has no result at all, and the operator turns that into
                    // false.
                    EXPECT_EQ(lt.value_or(false), r[3][2] == '1') << "< " << what;
                    // x >= y is false when x < y is true or undefined.
                    EXPECT_EQ(lt.has_value() && !*lt, r[3][3] == '1') << ">= " << what;
                }
            }
        }
    });
}

TEST_F(ValueComparisons, Cases) {
    run([&](Activation& act) {
        auto c = make_classes(act);
        auto eq = [&](Value x, Value y) { return abstract_eq(x, y, act).value(); };
        // Null and undefined equal each other but neither 0 nor false, although null converts to
        // the number 0 elsewhere.
        EXPECT_TRUE(eq(Value::null(), Value()));
        EXPECT_FALSE(eq(Value::null(), Value::integer(0)));
        EXPECT_FALSE(eq(Value(), Value::boolean(false)));
        EXPECT_TRUE(eq(str(act, "1"), Value::integer(1)));
        EXPECT_TRUE(eq(Value::boolean(true), Value::integer(1)));
        EXPECT_FALSE(strict_eq(str(act, "1"), Value::integer(1)));
        // Integer and Number are one type to the script, so even strict equality looks past the
        // kind and compares the numbers.
        EXPECT_TRUE(strict_eq(Value::integer(3), Value::number(3)));
        EXPECT_TRUE(eq(Value::integer(3), Value::number(3)));
        EXPECT_FALSE(strict_eq(Value::number(NaN), Value::number(NaN)));
        EXPECT_TRUE(strict_eq(Value::number(0.0), Value::number(-0.0)));
        // Objects: the same one (an object against a primitive calls its
        // valueOf: object_access_test).
        auto o = obj(act, c.user);
        EXPECT_TRUE(strict_eq(o, o));
        EXPECT_FALSE(strict_eq(o, obj(act, c.user)));
        EXPECT_FALSE(eq(o, obj(act, c.user)));
        EXPECT_FALSE(strict_eq(o, str(act, "[object Object]")));
        EXPECT_FALSE(eq(o, Value::null()));
        // 8-bit and 16-bit units of the same value.
        auto narrow = Value::string(AvmString::make(act.gc(), text_of(u"\u00e9t\u00e9").as_wstr()));
        auto wide = Value::string(AvmString::make(act.gc(), text_of(u"\u00e9t\u00e9", true).as_wstr()));
        EXPECT_TRUE(strict_eq(narrow, wide));
        EXPECT_TRUE(eq(narrow, wide));
        // Two interned strings of different texts, and the same atom.
        auto a = Value::string(act.strings().intern_static("atom-a"));
        auto b = Value::string(act.strings().intern_static("atom-b"));
        EXPECT_FALSE(strict_eq(a, b));
        EXPECT_TRUE(strict_eq(a, Value::string(act.strings().intern_static("atom-a"))));
        // Namespace objects compare by URI.
        auto uri = act.strings().intern_static("http://x");
        auto ns = [&](NamespaceKind kind) {
            return Value::object(Object(act.gc().alloc<NamespaceObjectData>(
                Namespace::make(act.gc(), kind, uri, ApiVersion::AllVersions))));
        };
        // Two separate objects are made here with the same URI: == takes them as equal, while ===
        // on the next line asks for the very same object.
        EXPECT_TRUE(eq(ns(NamespaceKind::Namespace), ns(NamespaceKind::Namespace)));
        EXPECT_FALSE(strict_eq(ns(NamespaceKind::Namespace), ns(NamespaceKind::Namespace)));

        auto lt = [&](Value x, Value y) { return abstract_lt(x, y, act).value(); };
        EXPECT_EQ(lt(str(act, "a"), str(act, "b")), true);
        EXPECT_EQ(lt(str(act, "a"), str(act, "ab")), true);
        // Two strings are compared unit by unit, so "10" comes before "9". With a number on one
        // side, as in the next case, both are compared as numbers and 10 < 9 is false.
        EXPECT_EQ(lt(str(act, "10"), str(act, "9")), true);
        EXPECT_EQ(lt(Value::integer(10), str(act, "9")), false);
        // Undefined converts to NaN, so the pair has no order and the result is empty, not false.
        EXPECT_EQ(lt(Value(), Value::integer(1)), std::nullopt);
        EXPECT_EQ(lt(Value::number(NaN), Value::integer(1)), std::nullopt);
        EXPECT_EQ(lt(Value::integer(-5), Value::integer(3)), true);
        // The two sides differ by one across the edge of the signed range; converting the right
        // one to an int first would wrap it and turn the answer around.
        EXPECT_EQ(lt(Value::integer(INT32_MAX), Value::number(2147483648.0)), true);
        // One text needs 16-bit units and the other fits 8. Comparing low bytes would set 0x00
        // against 0xFF and wrongly put the first text in front.
        EXPECT_EQ(lt(str(act, "\u0100"), str(act, "\u00ff")), false);
    });
}

}  // namespace
}  // namespace vindle::avm2
