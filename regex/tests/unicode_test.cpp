/*
 * Pins the regex engine's case mapping, case closure and property lookup to known Unicode results.
 * The mapping tests use single code points, among them ones where folding and upper-casing
 * disagree or leave a letter alone. The lookup test compares interval counts instead of whole
 * sets, so regenerated tables can change its numbers without any change in the code.
 */
#include "regex/unicode.hpp"

#include <gtest/gtest.h>

namespace vindle::regex {
namespace {

TEST(Unicode, Fold) {
    EXPECT_EQ(fold(0x41), 0x61u);
    EXPECT_EQ(fold(0xB5), 0x3BCu);
    EXPECT_EQ(fold(0x17F), 0x73u);
    EXPECT_EQ(fold(0x1E9E), 0xDFu);
    EXPECT_EQ(fold(0x212A), 0x6Bu);
    EXPECT_EQ(fold(0xDF), 0xDFu);
    // 0x130 has only a full and a Turkic folding, neither of them a simple one, so it stays; 0x131
    // has no folding at all.
    EXPECT_EQ(fold(0x130), 0x130u);
    EXPECT_EQ(fold(0x131), 0x131u);
    EXPECT_EQ(fold(0x100), 0x101u);
    EXPECT_EQ(fold(0x101), 0x101u);
    EXPECT_EQ(fold(0x10400), 0x10428u);
}

TEST(Unicode, Uppercase) {
    EXPECT_EQ(uppercase(0x61), 0x41u);
    EXPECT_EQ(uppercase(0xB5), 0x39Cu);
    EXPECT_EQ(uppercase(0x131), 0x49u);
    EXPECT_EQ(uppercase(0x17F), 0x53u);
    // The full upper case of 0xDF is two letters, which a one-to-one mapping cannot give.
    EXPECT_EQ(uppercase(0xDF), 0xDFu);
    EXPECT_EQ(uppercase(0x1E9E), 0x1E9Eu);
    EXPECT_EQ(uppercase(0x1C4), 0x1C4u);
    EXPECT_EQ(uppercase(0x1C5), 0x1C4u);
    EXPECT_EQ(uppercase(0x1C6), 0x1C4u);
    // Cherokee small letters fold to the capital ones, so both modes meet at 0x13A0.
    EXPECT_EQ(UTF8CharProperties::fold(0xAB70, false), 0x13A0u);
    EXPECT_EQ(UTF8CharProperties::fold(0xAB70, true), 0x13A0u);
}

TEST(Unicode, CaseClosure) {
    CodePointSet k;
    k.add_one('K');
    // 'K' first gains its folded form 'k', then the Kelvin sign 0x212A, which folds to 'k' as
    // well.
    EXPECT_EQ(add_icase_code_points(k).intervals(),
              (std::vector<Interval>{{'K', 'K'}, {'k', 'k'}, {0x212A, 0x212A}}));
    CodePointSet sz;
    sz.add_one(0xDF);
    EXPECT_EQ(add_icase_code_points(sz).intervals(), (std::vector<Interval>{{0xDF, 0xDF}, {0x1E9E, 0x1E9E}}));
}

TEST(Unicode, PropertyLookup) {
    // Gives the number of intervals, not of code points, or -1 when the name is unknown for that
    // kind. With unicode_sets false the result holds a CodePointSet, so std::get finds the type it
    // asks for.
    auto count = [](std::string_view name, PropertyKind kind) -> long {
        auto p = unicode_property_from_str(name, kind, false);
        if (!p) return -1;
        return static_cast<long>(std::get<CodePointSet>(*p).intervals().size());
    };
    EXPECT_EQ(count("Latin", PropertyKind::None), -1);
    EXPECT_EQ(count("Latin", PropertyKind::Script), 39);
    EXPECT_EQ(count("Latn", PropertyKind::Script), 39);
    EXPECT_EQ(count("Latin", PropertyKind::ScriptExtensions), 47);
    EXPECT_EQ(count("Han", PropertyKind::ScriptExtensions), 39);
    EXPECT_EQ(count("Common", PropertyKind::Script), 173);
    EXPECT_EQ(count("Lu", PropertyKind::None), 646);
    EXPECT_EQ(count("Uppercase_Letter", PropertyKind::GeneralCategory), 646);
    EXPECT_EQ(count("Alphabetic", PropertyKind::GeneralCategory), -1);
    EXPECT_EQ(count("Alphabetic", PropertyKind::None), 733);
    EXPECT_EQ(count("Assigned", PropertyKind::None), 707);
    EXPECT_EQ(count("LC", PropertyKind::None), 143);
    EXPECT_EQ(count("ID_Start", PropertyKind::None), 660);
    EXPECT_EQ(count("IDC", PropertyKind::None), 769);
    EXPECT_EQ(count("lowercase", PropertyKind::None), -1);
    EXPECT_EQ(count("Lowercase", PropertyKind::None), 671);
    EXPECT_FALSE(unicode_property_from_str("RGI_Emoji", PropertyKind::None, false));
    auto emoji = unicode_property_from_str("RGI_Emoji", PropertyKind::None, true);
    ASSERT_TRUE(emoji);
    EXPECT_EQ(std::get<PropertyStrings>(*emoji).size(), 3782u);
    auto keycaps = unicode_property_from_str("Emoji_Keycap_Sequence", PropertyKind::None, true);
    EXPECT_EQ(std::get<PropertyStrings>(*keycaps)[0], (std::vector<uint32_t>{'#', 0xFE0F, 0x20E3}));
}

}  // namespace
}  // namespace vindle::regex
