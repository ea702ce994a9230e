/*
 * Checks string decoding and XML unescaping against tables of inputs and exact expected results.
 * Each unescape case runs the same text through the AVM1 and the AVM2 function, so a row shows
 * where the engines differ. The last test looks at the entity patterns alone, as byte ranges,
 * since those ranges decide what the unescape functions try to replace.
 */
#include "core/movie/xml.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vindle::common {
namespace {

using wstr::WStr;

// Widens every unit to 16 bits so that one kind of expected list fits narrow and wide strings; the
// width is checked apart.
std::vector<uint16_t> xml_units_of(WStr s) { return std::vector<uint16_t>(s.begin(), s.end()); }

struct DecodeCase {
    std::vector<uint8_t> in;
    TextEncoding enc;
    // True when the result views `in` itself, which holds for pure ASCII and for empty input.
    bool borrowed;
    bool wide;
    std::vector<uint16_t> out;
};

TEST(SwfStrDecode, EncodingsAndWidths) {
    using enum TextEncoding;
    const DecodeCase cases[] = {
        {{'c', 'a', 'f'}, Utf8, true, false, {'c', 'a', 'f'}},
        {{'c', 'a', 'f', 0xC3, 0xA9}, Utf8, false, false, {'c', 'a', 'f', 0xE9}},
        {{0xE2, 0x82, 0xAC}, Utf8, false, true, {0x20AC}},
        {{0x61, 0xFF, 0x62}, Utf8, false, false, {'a'}},               // six-byte lead runs past the end
        {{0x61, 0xED, 0xA0, 0x80}, Utf8, false, true, {'a', 0xFFFD}},  // surrogate
        {{0xC3, 0x28}, Utf8, false, false, {'h'}},                     // continuation not checked
        {{'a', 'b'}, Windows1252, true, false, {'a', 'b'}},
        {{0xE9}, Windows1252, false, false, {0xE9}},
        {{0x80}, Windows1252, false, true, {0x20AC}},
        {{'x', 0x81, 0x9F, 0xFF}, Windows1252, false, true, {'x', 0x81, 0x178, 0xFF}},
        {{0x8D, 0x90, 0xA0}, Windows1252, false, false, {0x8D, 0x90, 0xA0}},
        {{}, Utf8, true, false, {}},
    };
    for (const auto& c : cases) {
        const wstr::WStrCow r = decode(std::span<const uint8_t>(c.in), c.enc);
        EXPECT_EQ(r.is_borrowed(), c.borrowed);
        EXPECT_EQ(r.view().is_wide(), c.wide);
        EXPECT_EQ(xml_units_of(r.view()), c.out);
        // The data pointer of an empty vector has no fixed value, so it is not compared.
        if (r.is_borrowed() && !c.in.empty()) {
            EXPECT_EQ(r.view().data(), c.in.data());
        }
    }
    EXPECT_EQ(encoding_for_swf_version(5), TextEncoding::Windows1252);
    EXPECT_EQ(encoding_for_swf_version(6), TextEncoding::Utf8);
}

TEST(SwfStrDecode, DebugForm) {
    const std::string_view raw("a\t\"\\'\x01\xFF z", 9);
    EXPECT_EQ(debug_string(swf::SwfStr::from_text(raw)), R"("a\t\"\\\'\x01\xff z")");
}

struct UnescapeCase {
    std::string_view in;
    std::string_view avm1;
    std::string_view avm2;
};

TEST(XmlUnescape, PerEngine) {
    // In "&#-65471;" AVM1 negates within 16 bits: 65536 - 65471 = 65, which is "A". AVM2 accepts
    // no sign and keeps the text. "&a&lt;" differs because the AVM2 pattern takes all six
    // characters as one reference, which has no meaning.
    const UnescapeCase cases[] = {
        {"&#65;", "A", "A"},
        {"&#x41;", "A", "A"},
        {"&#X41;", "A", "&#X41;"},
        {"&#65601;", "A", "\xF0\x90\x81\x81"},  // 16-bit wrap for AVM1 only
        {"&#0;", "", "&#0;"},
        {"a&#0;b", "ab", "a&#0;b"},
        {"&#-65471;", "A", "&#-65471;"},
        {"&#x-FFBF;", "A", "&#x-FFBF;"},
        {"&#-;", "&#-;", "&#-;"},
        {"&#;", "&#;", "&#;"},
        {"&#x;", "&#x;", "&#x;"},
        {"&#xD800;", "&#xD800;", "&#xD800;"},
        {"&#1114177;", "A", "&#1114177;"},  // 0x110041 wraps to 0x41 for AVM1
        {"&lt;&gt;&amp;&apos;&quot;", "<>&'\"", "<>&'\""},
        {"&nbsp;", "\xC2\xA0", "&nbsp;"},
        {"&foo;", "&foo;", "&foo;"},
        {"&a&lt;", "&a<", "&a&lt;"},
        {"x &amp y;", "x &amp y;", "x &amp y;"},
        {"no refs here", "no refs here", "no refs here"},
        {"&lt", "&lt", "&lt"},
        {"caf\xC3\xA9 &amp; th\xC3\xA9", "caf\xC3\xA9 & th\xC3\xA9", "caf\xC3\xA9 & th\xC3\xA9"},
        {"&#128512;", "\xEF\x98\x80", "\xF0\x9F\x98\x80"},  // 128512 mod 65536 = 0xF600
    };
    for (const auto& c : cases) {
        auto a1 = xml::avm1_unescape(c.in);
        auto a2 = xml::avm2_unescape(c.in);
        ASSERT_TRUE(a1 && a2) << c.in;
        EXPECT_EQ(*a1, c.avm1) << c.in;
        EXPECT_EQ(*a2, c.avm2) << c.in;
    }
}

TEST(XmlUnescape, InvalidUtf8GivesTheValidationError) {
    auto r = xml::avm1_unescape(std::string_view("ok\xFF&lt;"));
    ASSERT_FALSE(r);
    // The bad byte is at index 2, after "ok". No partial text comes back, even though a good
    // reference follows.
    EXPECT_EQ(r.error(), (wstr::Utf8Error{2, 1}));
    // Text without any reference is checked too: here a three-byte sequence lacks its last byte.
    EXPECT_FALSE(xml::avm2_unescape(std::string_view("\xE2\x82")));
}

TEST(XmlUnescape, PatternMatches) {
    const auto& p1 = xml::avm1_entity_regex();
    const auto& p2 = xml::avm2_entity_regex();
    EXPECT_EQ(p1.source(), "&[^;&]*;");
    EXPECT_EQ(p2.source(), "&[^;]*;");
    using R = std::optional<std::pair<size_t, size_t>>;
    // The end is exclusive. The AVM1 pattern cannot cross the second "&" and so starts at 3, while
    // the AVM2 pattern starts at the first one.
    EXPECT_EQ(p1.find_entity("a&b&c;d", 0), (R{{3, 6}}));
    EXPECT_EQ(p2.find_entity("a&b&c;d", 0), (R{{1, 6}}));
    EXPECT_EQ(p1.find_entity("&;", 0), (R{{0, 2}}));
    // A search from 3 still gives positions counted from the start of the text.
    EXPECT_EQ(p1.find_entity("&x;&y;", 3), (R{{3, 6}}));
    EXPECT_EQ(p1.find_entity("&x", 0), std::nullopt);
    EXPECT_EQ(p2.find_entity("; & ", 0), std::nullopt);
}

}  // namespace
}  // namespace vindle::common
