// flash.globalization's pieces below the class library: the code-unit order
// of a collator without a locale on narrow and wide strings, the settings a
// formatter reads from a locale (separators, digits, grouping and the
// currency layouts found in ICU's patterns), how a requested name is served,
// and the slots a format honours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/avm2/globals/flash/globalization/globalization.hpp"
#include "core/avm2/globals/flash/globalization/icu_locale.hpp"
#include "wstr/wstr.hpp"

namespace vindle::avm2 {
namespace {

using globals::flash::globalization::collator::collate;

wstr::WString wide(std::u16string_view s) {
    return wstr::WString::from_wstr(wstr::WStr::from_units(
        std::span<const uint16_t>(reinterpret_cast<const uint16_t*>(s.data()), s.size())));
}

TEST(GlobalizationCollate, CodeUnitOrderWithLowerCaseFirst) {
    struct Case {
        std::u16string a, b;
        int sorting, ignoring_case;
    };
    const std::vector<Case> cases = {
        {u"a", u"B", -1, -1},    {u"B", u"a", 1, 1},    {u"a", u"A", -1, 0},
        {u"A", u"a", 1, 0},      {u"ab", u"aB", -1, 0}, {u"abc", u"ab", 1, 1},
        {u"ab", u"abc", -1, -1}, {u"", u"", 0, 0},      {u"", u"a", -1, -1},
        {u"é", u"e", 1, 1},      {u"10", u"9", -1, -1}, {u"É", u"é", 1, 0},
        {u"Ωa", u"ωa", 1, 0},    {u"ω", u"Ω", -1, 0},   {u"a\u0100", u"a\u0101", 1, 0},
    };
    for (const Case& c : cases) {
        const wstr::WString a = wide(c.a), b = wide(c.b);
        EXPECT_EQ(collate(0, a, b), c.sorting)
            << std::string(wstr::WStr(a).to_utf8()) << " / " << wstr::WStr(b).to_utf8();
        EXPECT_EQ(collate(icu::collator_option::IGNORE_CASE, a, b), c.ignoring_case)
            << wstr::WStr(a).to_utf8() << " / " << wstr::WStr(b).to_utf8();
    }
    // Narrow strings give their bytes as units: the same order as wide ones.
    const wstr::WStr narrow_e_acute("\xE9"), narrow_e("e"), narrow_cap("\xC9");
    EXPECT_EQ(collate(0, narrow_e_acute, narrow_e), 1);
    EXPECT_EQ(collate(0, narrow_cap, wide(u"é")), 1);
    EXPECT_EQ(collate(icu::collator_option::IGNORE_CASE, narrow_cap, wide(u"é")), 0);
}

// ICU is given narrow texts widened to UTF-16: every length through the
// groups of four and their overlapping last group, on both sides of the
// buffer held in the object, with units above 0x7F.
TEST(GlobalizationCollate, NarrowTextsWidenUnitForUnit) {
    using globals::flash::globalization::Utf16Scratch;
    for (size_t n = 0; n <= 70; ++n) {
        std::string bytes;
        std::u16string expected;
        for (size_t i = 0; i < n; ++i) {
            const unsigned char c = static_cast<unsigned char>("a\xE9Z\xFF\x80\x01"[i % 6] + (i / 6) % 3);
            bytes.push_back(static_cast<char>(c));
            expected.push_back(c);
        }
        const wstr::WStr narrow{std::string_view(bytes)};
        ASSERT_FALSE(narrow.is_wide());
        const Utf16Scratch scratch(narrow);
        EXPECT_EQ(scratch.view(), std::u16string_view(expected)) << "length " << n;
    }
}

TEST(GlobalizationIcu, LocaleDefaultsOfNumberFormatters) {
    struct Case {
        const char* locale;
        std::u16string decimal, grouping, pattern;
        uint32_t zero;
        int32_t fraction, negative;
    };
    const std::vector<Case> cases = {
        {"en-US", u".", u",", u"3;*", 48, 3, 1},
        {"de-DE", u",", u".", u"3;*", 48, 3, 1},
        {"ar-EG", u"\u066B", u"\u066C", u"3;*", 1632, 3, 1},
        {"hi-IN", u".", u",", u"3;2;*", 48, 3, 1},
    };
    for (const Case& c : cases) {
        const icu::NumberLocale nl = icu::number_locale(c.locale, false);
        EXPECT_EQ(nl.defaults.decimal_separator, c.decimal) << c.locale;
        EXPECT_EQ(nl.defaults.grouping_separator, c.grouping) << c.locale;
        EXPECT_EQ(nl.defaults.grouping_pattern, c.pattern) << c.locale;
        EXPECT_EQ(nl.defaults.digits_type, c.zero) << c.locale;
        EXPECT_EQ(nl.defaults.fractional_digits, c.fraction) << c.locale;
        EXPECT_EQ(nl.defaults.negative_number_format, c.negative) << c.locale;
        EXPECT_FALSE(nl.defaults.trailing_zeros) << c.locale;
    }
}

// The layouts are read from ICU's patterns: "¤#,##0.00" is 0 ("¤n") with
// negative 1 ("-¤n"); "#,##0.00 ¤" is 3 ("n ¤") with negative 8 ("-n ¤").
TEST(GlobalizationIcu, CurrencyLayoutsFromThePattern) {
    struct Case {
        const char* locale;
        std::u16string code;
        int32_t positive, negative, fraction;
    };
    const std::vector<Case> cases = {
        {"en-US", u"USD", 0, 1, 2},
        {"de-DE", u"EUR", 3, 8, 2},
        {"fr-FR", u"EUR", 3, 8, 2},
        {"ja-JP", u"JPY", 0, 1, 0},
    };
    for (const Case& c : cases) {
        const icu::NumberLocale nl = icu::number_locale(c.locale, true);
        EXPECT_EQ(nl.defaults.currency_iso_code, c.code) << c.locale;
        EXPECT_EQ(nl.defaults.positive_currency_format, c.positive) << c.locale;
        EXPECT_EQ(nl.defaults.negative_currency_format, c.negative) << c.locale;
        EXPECT_EQ(nl.defaults.fractional_digits, c.fraction) << c.locale;
        EXPECT_EQ(nl.defaults.trailing_zeros, c.fraction > 0) << c.locale;
    }
}

TEST(GlobalizationIcu, RequestedNamesAndHowTheyAreServed) {
    struct Case {
        const char* requested;
        bool is_tag;
        const char* actual;
        icu::Status status;
    };
    const std::vector<Case> cases = {
        {"de-DE", true, "de-DE", icu::Status::NoError},
        {"de_DE", true, "de-DE", icu::Status::NoError},
        {"fr", true, "fr", icu::Status::NoError},
        {"xx-YY", true, nullptr, icu::Status::UsingDefaultWarning},
        {"not a locale!", false, nullptr, icu::Status::UsingDefaultWarning},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(icu::icu_id_of(c.requested).has_value(), c.is_tag) << c.requested;
        const auto coll = icu::Collator::open(c.requested);
        ASSERT_EQ(coll != nullptr, c.is_tag) << c.requested;
        const icu::ResolvedLocale r = icu::resolve_locale(c.requested);
        EXPECT_EQ(r.status, c.status) << c.requested;
        if (c.actual != nullptr) {
            EXPECT_EQ(r.actual_tag, c.actual) << c.requested;
            EXPECT_EQ(coll->locale().actual_tag, c.actual) << c.requested;
            EXPECT_EQ(coll->locale().status, icu::Status::NoError) << c.requested;
        }
    }
}

// Every slot reaches the text; a changed slot is not served by the formatter
// cached for the old ones.
TEST(GlobalizationIcu, FormatsHonourTheSlots) {
    icu::NumberSlots s;
    s.decimal_separator = u".";
    s.grouping_separator = u",";
    s.negative_symbol = u"-";
    s.grouping_pattern = u"3;*";
    s.fractional_digits = 2;
    s.trailing_zeros = true;
    const auto f = [&](double v) { return icu::format_number("en_US", s, v, false).value_or(u"?"); };
    EXPECT_EQ(f(-1234567.5), u"-1,234,567.50");
    s.trailing_zeros = false;
    EXPECT_EQ(f(-1234567.5), u"-1,234,567.5");
    s.negative_number_format = 4;
    s.negative_symbol = u"~";
    EXPECT_EQ(f(-1234567.5), u"1,234,567.5 ~");
    s.negative_number_format = 0;
    s.grouping_pattern = u"3;2;*";
    EXPECT_EQ(f(-1234567.5), u"(12,34,567.5)");
    s.use_grouping = false;
    s.leading_zero = false;
    EXPECT_EQ(f(0.5), u".5");
    s.leading_zero = true;
    s.digits_type = 0xFF10;
    EXPECT_EQ(f(12.5), u"\uFF11\uFF12.\uFF15");
    EXPECT_EQ(icu::format_number("en_US", s, 12.5, true).value_or(u"?"), u"\uFF11\uFF12");
}

}  // namespace
}  // namespace vindle::avm2
