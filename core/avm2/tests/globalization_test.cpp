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

// Two narrow texts whose first letters differ in their primary weight are
// ordered by those letters alone; the order must be ICU's for every pair of
// first units, with tails that complete contractions (Czech ch, Hungarian
// cs and dz, Danish aa), in locales where accented letters are letters of
// their own (sv, da, is, tr), with script reordering (ru, el, ja), symbols
// ignored, numbers compared as numbers and accents or case ignored.
TEST(GlobalizationIcu, FirstLetterOrderIsIcus) {
    namespace o = icu::collator_option;
    const char* const locales[] = {"de-DE", "en-US", "sv-SE", "da-DK", "cs-CZ", "hu-HU", "es-ES",
                                   "fr-CA", "ru-RU", "el-GR", "ja-JP", "tr-TR", "is-IS"};
    const uint8_t options[] = {0, o::IGNORE_CASE, o::IGNORE_DIACRITICS,
                               o::IGNORE_SYMBOLS | o::NUMERIC_COMPARISON,
                               o::IGNORE_CASE | o::IGNORE_DIACRITICS | o::IGNORE_SYMBOLS};
    const std::string_view tails[] = {"", "a", "h", "z", "s", "\xE4", "ss", "1", " b", "\xFF", "A"};
    for (const char* locale : locales) {
        for (const uint8_t option : options) {
            const auto collator = icu::Collator::open(locale);
            ASSERT_TRUE(collator) << locale;
            ASSERT_TRUE(collator->set_options(option));
            int decided = 0, wrong = 0;
            for (int x = 0; x < 256; ++x) {
                for (int y = 0; y < 256; ++y) {
                    std::string a(1, static_cast<char>(x)), b(1, static_cast<char>(y));
                    a += tails[(x * 7 + y) % std::size(tails)];
                    b += tails[(y * 5 + x * 3) % std::size(tails)];
                    std::u16string wa, wb;
                    for (unsigned char ch : a) wa.push_back(ch);
                    for (unsigned char ch : b) wb.push_back(ch);
                    const int expected =
                        collator->compare(std::span<const char16_t>(wa), std::span<const char16_t>(wb));
                    const int got =
                        collator->compare(wstr::WStr(std::string_view(a)), wstr::WStr(std::string_view(b)));
                    if (got != expected && ++wrong <= 5)
                        ADD_FAILURE() << locale << " options " << int(option) << ": units " << x << " and "
                                      << y << " give " << got << ", ICU " << expected;
                    const uint8_t rx = collator->first_letter_rank(static_cast<uint8_t>(x));
                    const uint8_t ry = collator->first_letter_rank(static_cast<uint8_t>(y));
                    if (rx != 0 && ry != 0 && rx != ry) ++decided;
                }
            }
            EXPECT_EQ(wrong, 0) << locale << " options " << int(option);
            // Many pairs of first units decide (fewer where symbols are
            // ignored and Latin-1 holds many of them).
            EXPECT_GT(decided, 10000) << locale << " options " << int(option);
        }
    }
}

// Which first letters decide, by the weights a locale gives them.
TEST(GlobalizationIcu, FirstLetterRanks) {
    const auto de = icu::Collator::open("de-DE");
    ASSERT_TRUE(de);
    de->set_options(0);
    // A letter, its capital and its umlaut share a first weight; ß is s then s.
    EXPECT_NE(de->first_letter_rank('a'), 0);
    EXPECT_EQ(de->first_letter_rank('A'), de->first_letter_rank('a'));
    EXPECT_EQ(de->first_letter_rank(0xE4), de->first_letter_rank('a'));
    EXPECT_EQ(de->first_letter_rank(0xDF), de->first_letter_rank('s'));
    EXPECT_LT(de->first_letter_rank('a'), de->first_letter_rank('b'));
    // Control characters have no weight.
    EXPECT_EQ(de->first_letter_rank(0x01), 0);
    // Digits, unless compared as numbers.
    EXPECT_NE(de->first_letter_rank('1'), 0);
    de->set_options(icu::collator_option::NUMERIC_COMPARISON);
    EXPECT_EQ(de->first_letter_rank('1'), 0);
    // Symbols, unless ignored.
    de->set_options(0);
    EXPECT_NE(de->first_letter_rank('-'), 0);
    de->set_options(icu::collator_option::IGNORE_SYMBOLS);
    EXPECT_EQ(de->first_letter_rank('-'), 0);

    // Swedish ä is a letter after z; Czech c starts the contraction ch.
    const auto sv = icu::Collator::open("sv-SE");
    ASSERT_TRUE(sv);
    sv->set_options(0);
    EXPECT_GT(sv->first_letter_rank(0xE4), sv->first_letter_rank('z'));
    const auto cs = icu::Collator::open("cs-CZ");
    ASSERT_TRUE(cs);
    cs->set_options(0);
    EXPECT_EQ(cs->first_letter_rank('c'), 0);
    EXPECT_NE(cs->first_letter_rank('d'), 0);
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
