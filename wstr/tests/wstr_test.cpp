/*
 * Pins how strings move between 8-bit and 16-bit storage, how they are sliced, and how they are
 * written as UTF-8 or as quoted debug text. Builders start narrow and widen at the first unit or
 * wide view that needs it, and most cases check both the width flag and the resulting units. The
 * remaining cases cover the reported and the fatal forms of the bounds and length checks.
 */
#include "wstr/wstr.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wstr/ops.hpp"

namespace vindle::wstr {
namespace {

// Copies the units out as 16-bit values, so narrow and wide strings can be compared with the same
// kind of list.
std::vector<uint16_t> units_of(WStr s) { return std::vector<uint16_t>(s.begin(), s.end()); }
// The element type of the vector sets the width, so the result is wide even when each value would
// fit in a byte.
WString wide(std::vector<uint16_t> v) { return WString::from_buf(std::move(v)); }
std::span<const uint8_t> bytes(const std::vector<uint8_t>& v) { return v; }

TEST(WStringBuild, EmptyWideViewWidensEmptyNarrowString) {
    WString s;
    // The view holds no units, but its width alone is enough to widen the target.
    s.push_str(WStr::from_units(std::span<const uint16_t>()));
    EXPECT_TRUE(s.is_wide());
    EXPECT_EQ(s.len(), 0u);
}

TEST(WStringBuild, PushCharAboveBmpWidensOnceIntoSurrogatePair) {
    WString s = WString::from_wstr("a"_ws);
    // U+1F600 less 0x10000 is 0xF600: its upper ten bits 0x3D give 0xD83D and its lower ten bits
    // 0x200 give 0xDE00.
    s.push_char(U'\U0001F600');
    EXPECT_TRUE(s.is_wide());
    EXPECT_EQ(units_of(s), (std::vector<uint16_t>{0x61, 0xD83D, 0xDE00}));
}

TEST(WStringBuild, PushKeepsNarrowBelow256AndWidensAt256) {
    WString s;
    s.push(0xE9);
    EXPECT_FALSE(s.is_wide());
    s.push(0x100);
    EXPECT_TRUE(s.is_wide());
    EXPECT_EQ(units_of(s), (std::vector<uint16_t>{0xE9, 0x100}));
    // A wide string never goes back to narrow.
    s.push(0x41);
    s.push_byte(0xFF);
    EXPECT_TRUE(s.is_wide());
    EXPECT_EQ(units_of(s), (std::vector<uint16_t>{0xE9, 0x100, 0x41, 0xFF}));
}

TEST(WStringBuild, WideningKeepsEarlierUnitsAcrossGrowth) {
    // Long enough that widening and growth both reallocate.
    WString s;
    // The cast wraps at 256, so unit 999 holds 231. Values of 0x80 and above show that widening
    // does not sign-extend.
    for (int i = 0; i < 1000; ++i) s.push_byte(static_cast<uint8_t>(i));
    s.push_str(wide({0x3042}));
    ASSERT_TRUE(s.is_wide());
    ASSERT_EQ(s.len(), 1001u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(s[i], static_cast<uint8_t>(i));
    EXPECT_EQ(s[1000], 0x3042);
}

TEST(WStringBuild, NarrowViewIntoWideStringIsZeroExtended) {
    WString s = WString::from_wstr(wide({0x100}));
    s.push_str("\xE9z"_ws);
    EXPECT_EQ(units_of(s), (std::vector<uint16_t>{0x100, 0xE9, 0x7A}));
}

TEST(WStringBuild, PushStrOfItselfSurvivesReallocation) {
    WString s = WString::from_wstr("abc"_ws);
    // Each push doubles the length, so six of them turn 3 units into 3 * 64 = 192, and the last
    // three must still read "abc".
    for (int i = 0; i < 6; ++i) s.push_str(s.as_wstr());
    EXPECT_EQ(s.len(), 3u * 64);
    EXPECT_EQ(s.as_wstr().slice(189, 192), "abc"_ws);
}

TEST(WStringBuild, CopiesHaveCapacityEqualToLength) {
    WString s;
    // Single pushes grow the buffer to 8, 16 and then 32 units, so a copy that took over the
    // capacity would show 32.
    for (int i = 0; i < 20; ++i) s.push_byte('x');
    WString c = s;
    EXPECT_EQ(c.capacity(), 20u);
    EXPECT_EQ(c, s);
}

TEST(WStringBuild, FromBufKeepsWidth) {
    WString n = WString::from_buf(std::vector<uint8_t>{0x61, 0xFF});
    // A lone surrogate is stored as it is; strings hold units, not checked UTF-16.
    WString w = WString::from_buf(std::vector<uint16_t>{0x61, 0xD800});
    EXPECT_FALSE(n.is_wide());
    EXPECT_TRUE(w.is_wide());
    EXPECT_EQ(units_of(w), (std::vector<uint16_t>{0x61, 0xD800}));
}

TEST(WStringBuild, Utf8StrictFollowsWidthRule) {
    WString a = WString::from_utf8("caf\xC3\xA9");
    EXPECT_FALSE(a.is_wide());
    EXPECT_EQ(units_of(a), (std::vector<uint16_t>{'c', 'a', 'f', 0xE9}));
    WString b = WString::from_utf8("x\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_TRUE(b.is_wide());
    EXPECT_EQ(units_of(b), (std::vector<uint16_t>{'x', 0x20AC, 0xD83D, 0xDE00}));
    WString c = WString::from_wstr("\xE9"_ws);
    c.push_utf8("ab\xC3\xBF");
    EXPECT_FALSE(c.is_wide());
    // C4 80 encodes U+0100, the first value that no longer fits a byte, while C3 BF before it
    // gives 0xFF and stays narrow.
    c.push_utf8("\xC4\x80");
    EXPECT_TRUE(c.is_wide());
    EXPECT_EQ(units_of(c), (std::vector<uint16_t>{0xE9, 'a', 'b', 0xFF, 0x100}));
}

TEST(WStringBuild, FormattedAppend) {
    WString s = WString::from_wstr("n="_ws);
    // The formatted text is decoded as UTF-8, so the two bytes C3 A9 become the single unit 0xE9.
    s.append_fmt("{}/{}", 42, "\xC3\xA9");
    EXPECT_EQ(units_of(s), (std::vector<uint16_t>{'n', '=', '4', '2', '/', 0xE9}));
}

struct LenientCase {
    std::vector<uint8_t> in;
    bool wide;
    std::vector<uint16_t> out;
};

TEST(WStringBuild, LenientUtf8Decoding) {
    // Bytes that do not form an accepted sequence come through as one unit each: a bad
    // continuation, an overlong form, a cut-off end. F8 88 80 80 gives 0x8000, too small for four
    // bytes, and is kept as bytes; F9 80 80 80 gives 0x40000 and becomes a pair. F4 90 80 80 gives
    // 0x110000, past the Unicode range, and wraps to D800 DC00.
    const LenientCase cases[] = {
        {{0xC3, 0xA9}, false, {0xE9}},
        {{0xC3, 0x28}, false, {0xC3, 0x28}},
        {{0xC0, 0x80}, false, {0xC0, 0x80}},
        {{0xE2, 0x82}, false, {0xE2, 0x82}},
        {{0xE2, 0x82, 0xAC}, true, {0x20AC}},
        {{0xED, 0xA0, 0x80}, true, {0xD800}},
        {{0xF0, 0x9F, 0x98, 0x80}, true, {0xD83D, 0xDE00}},
        {{0xF4, 0x90, 0x80, 0x80}, true, {0xD800, 0xDC00}},
        {{0xF8, 0x88, 0x80, 0x80}, false, {0xF8, 0x88, 0x80, 0x80}},
        {{0xF9, 0x80, 0x80, 0x80}, true, {0xD8C0, 0xDC00}},
        {{0x80, 0xBF}, false, {0x80, 0xBF}},
        {{'a', 'b', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xFF}, true, {'a', 'b', 0xE9, 0x20AC, 0xFF}},
    };
    for (const auto& c : cases) {
        WString s = WString::from_utf8_bytes(bytes(c.in));
        EXPECT_EQ(s.is_wide(), c.wide) << to_debug_string(s);
        EXPECT_EQ(units_of(s), c.out) << to_debug_string(s);
        // Appending to a narrow string behaves alike.
        WString t = WString::from_wstr("-"_ws);
        t.push_utf8_bytes(bytes(c.in));
        EXPECT_EQ(t.is_wide(), c.wide);
        // Dropping the leading "-" must leave what decoding into a new string gave.
        EXPECT_EQ(t.as_wstr().slice_from(1), s.as_wstr());
    }
}

TEST(WStrView, SlicesCheckBounds) {
    WStr s = "hello"_ws;
    EXPECT_EQ(s.slice(1, 3), "el"_ws);
    // A start equal to the length is allowed and gives an empty slice, whereas indexing at the
    // length ends the process.
    EXPECT_EQ(s.slice_from(5), ""_ws);
    EXPECT_FALSE(s.try_slice(3, 2).has_value());
    EXPECT_FALSE(s.try_slice(0, 6).has_value());
    EXPECT_DEATH((void)s.slice(0, 6), "string indices out of bounds");
    EXPECT_DEATH((void)s.slice(4, 3), "string indices out of bounds");
    EXPECT_DEATH((void)s[5], "string indices out of bounds");
}

TEST(WStrUtf8, DisplayFormReplacesLoneSurrogates) {
    // The literal is split because B would otherwise be read as another hex digit of the escape
    // before it.
    EXPECT_EQ(wide({0x41, 0xD800, 0x42}).to_utf8(),
              "A\xEF\xBF\xBD"
              "B");
    EXPECT_EQ(wide({0xDC00}).to_utf8(), "\xEF\xBF\xBD");
    // The first D800 has no partner and is replaced; the second pairs with DC00 to give U+10000.
    EXPECT_EQ(wide({0xD800, 0xD800, 0xDC00}).to_utf8(), "\xEF\xBF\xBD\xF0\x90\x80\x80");
    EXPECT_EQ("a\xE9"_ws.to_utf8(), "a\xC3\xA9");
    EXPECT_EQ(fmt::format("[{}]", wide({0x20AC})), "[\xE2\x82\xAC]");
    // Appended after text already there: each length of the encoding at its
    // bounds, a pair, and a lone lead unit at the very end.
    std::string out = "x";
    str_fmt(wide({0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0xD83D, 0xDE00, 0xDBFF}), out);
    EXPECT_EQ(out, "x\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x9F\x98\x80\xEF\xBF\xBD");
    str_fmt("a\xFF\x80"_ws, out);
    // The text so far takes 1 + 1 + 2 + 2 + 3 + 3 + 4 + 3 = 19 bytes, so the new part starts at
    // 19.
    EXPECT_EQ(out.substr(19), "a\xC3\xBF\xC2\x80");
}

TEST(WStrUtf8, LossyBorrowsOnlyPureAsciiNarrow) {
    // Borrowing needs narrow units that are all ASCII; a wide string is converted even when it
    // holds only 'a'.
    EXPECT_TRUE("plain"_ws.to_utf8_lossy().is_borrowed());
    EXPECT_FALSE("pl\xE9"_ws.to_utf8_lossy().is_borrowed());
    EXPECT_FALSE(wide({'a'}).to_utf8_lossy().is_borrowed());
    auto split = "ab\xE9z"_ws.to_utf8_split();
    EXPECT_EQ(split.ascii, "ab");
    EXPECT_EQ(split.rest, "\xE9z"_ws);
}

TEST(WStrUtf8, Utf16Index) {
    // The string needs a name here because the split keeps views into it.
    const auto s = wide({0xE9, 0x20AC});  // UTF-8: C3 A9 E2 82 AC
    const WStrToUtf8 split(s);
    // An offset inside a character maps to the index after it: offset 3 falls in the bytes of
    // 0x20AC, which ends at unit 2. Offset 6 is past the five bytes.
    const std::pair<size_t, std::optional<size_t>> cases[] = {{0, 0}, {1, 1}, {2, 1},
                                                              {3, 2}, {5, 2}, {6, std::nullopt}};
    for (auto [offset, want] : cases) EXPECT_EQ(split.utf16_index(offset), want) << offset;
    // A lone surrogate ends the walk.
    EXPECT_EQ(WStrToUtf8(wide({'a', 0xD800, 'b'})).utf16_index(2), std::nullopt);
    // Narrow strings count their ASCII prefix directly.
    EXPECT_EQ(WStrToUtf8("ab\xE9"_ws).utf16_index(2), 2u);
    EXPECT_EQ(WStrToUtf8("ab\xE9"_ws).utf16_index(3), 3u);
}

TEST(WStrDebug, QuotesAndEscapes) {
    // The escaped values cover a combining mark, a format character, a private-use one and an
    // unassigned one; U+3042 is printed as it is.
    const std::pair<WString, std::string> cases[] = {
        {wide({0x61, 0x22, 0x5C, 0xD800}), R"("a\"\\\u{d800}")"},
        {WString::from_wstr("\t\n\r\0'"_ws), R"("\t\n\r\0\'")"},
        {WString::from_wstr("\x7F\xA0\xAD\xE9"_ws), "\"\\u{7f}\\u{a0}\\u{ad}\xC3\xA9\""},
        {wide({0x0301, 0x200B, 0xE000, 0x0378, 0x3042}),
         "\"\\u{301}\\u{200b}\\u{e000}\\u{378}\xE3\x81\x82\""},
        {wide({0xD83D, 0xDE00}), "\"\xF0\x9F\x98\x80\""},
    };
    for (const auto& [s, want] : cases) EXPECT_EQ(to_debug_string(s), want);
    EXPECT_EQ(fmt::format("{:?}", "a b"_ws), "\"a b\"");
}

TEST(WStringLimit, CheckedVariantsReportInsteadOfEnding) {
    WString s = WString::from_wstr("ab"_ws);
    auto r = s.try_reserve(MAX_LEN);
    ASSERT_FALSE(r.has_value());
    // The error carries the length that was asked for, 2 + MAX_LEN, computed in 64 bits so that it
    // cannot wrap.
    EXPECT_EQ(r.error().len, uint64_t{MAX_LEN} + 2);
    EXPECT_EQ(to_string(r.error()), "Too many code units in Vindle string (len = 2147483649)");
    EXPECT_EQ(s, "ab"_ws);  // unchanged
    // The pattern is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(s.reserve(MAX_LEN), "Too many code units in Vindle string \\(len = 2147483649\\)");
}

}  // namespace
}  // namespace vindle::wstr
