/*
 * Checks the string operations with GoogleTest, mostly by giving the same text in narrow and wide
 * form and expecting equal results. Narrow text comes from _ws literals and wide text from local
 * vectors of 16-bit units, seen through the two helpers below. The later tests pin exact values:
 * hash input bytes, case mappings, lenient decoding and UTF-8 error positions.
 */
#include "wstr/ops.hpp"

#include <gtest/gtest.h>

#include <unordered_set>
#include <vector>

namespace vindle::wstr {
namespace {

// Widens the units to 16 bits, so that an expected list can be compared by value whatever the
// width of the string.
std::vector<uint16_t> ops_units_of(WStr s) { return std::vector<uint16_t>(s.begin(), s.end()); }
// The view stays wide even if its units would all fit in a byte, which the Mixed and Slice16
// checks rely on. Callers pass named vectors so that the units outlive the view.
WStr ops_wide(const std::vector<uint16_t>& v) { return WStr::from_units(std::span<const uint16_t>(v)); }

TEST(Search, NeedleAcrossWidths) {
    const std::vector<uint16_t> w100{0x100}, wb{'b'}, wabc{'a', 'b', 'c'};
    // 0x100 can't occur in a narrow haystack, so the search is over before it starts; the kind
    // check below sees this as Slice8 rather than Mixed.
    EXPECT_EQ(str_find("abc"_ws, ops_wide(w100)), std::nullopt);
    EXPECT_EQ(str_find("abc"_ws, ops_wide(wb)), 1u);
    EXPECT_EQ(str_find(ops_wide(wabc), "bc"_ws), 1u);
    // Here the wide needle has three units and the narrow haystack two, the other case that is
    // settled by the constructor.
    EXPECT_EQ(str_find("ab"_ws, ops_wide(wabc)), std::nullopt);
    EXPECT_EQ(NeedleSearcher("abc"_ws, ops_wide(w100)).kind(), NeedleSearcher::Kind::Slice8);
    EXPECT_EQ(NeedleSearcher("abc"_ws, ops_wide(wb)).kind(), NeedleSearcher::Kind::Mixed);
    EXPECT_EQ(NeedleSearcher(ops_wide(wabc), ops_wide(wb)).kind(), NeedleSearcher::Kind::Slice16);
}

TEST(Search, ForwardAndBackwardNeverOverlap) {
    NeedleSearcher s("aaaaa"_ws, "aa"_ws);
    EXPECT_EQ(s.next_match(), (MatchRange{0, 2}));
    // The front match took units 0 and 1, and the back match takes 3 and 4. Unit 2 is left alone,
    // too short for "aa", so both ends then report nothing.
    EXPECT_EQ(s.next_match_back(), (MatchRange{3, 5}));
    EXPECT_EQ(s.next_match(), std::nullopt);
    EXPECT_EQ(s.next_match_back(), std::nullopt);

    NeedleSearcher b("abab"_ws, "ab"_ws);
    EXPECT_EQ(b.next_match_back(), (MatchRange{2, 4}));
    EXPECT_EQ(b.next_match_back(), (MatchRange{0, 2}));
    EXPECT_EQ(b.next_match_back(), std::nullopt);
}

TEST(Search, StepsRejectThenMatch) {
    NeedleSearcher s("xab"_ws, "ab"_ws);
    auto a = s.next();
    // Index 0 holds "x", so that candidate is rejected before the match at 1 is reported.
    EXPECT_EQ(a.kind, SearchStep::Kind::Reject);
    auto m = s.next();
    EXPECT_EQ(m.kind, SearchStep::Kind::Match);
    EXPECT_EQ(m.start, 1u);
    EXPECT_EQ(s.next().kind, SearchStep::Kind::Done);
}

TEST(Search, EmptyNeedleMatchesEveryIndex) {
    NeedleSearcher s("ab"_ws, ""_ws);
    std::vector<size_t> fwd;
    while (auto m = s.next_match()) fwd.push_back(m->start);
    EXPECT_EQ(fwd, (std::vector<size_t>{0, 1, 2}));
    NeedleSearcher b("ab"_ws, ""_ws);
    // Two units give three empty matches. The back takes 2, the front 0 and the back 1, after
    // which the ends have met and neither has an index left.
    EXPECT_EQ(b.next_match_back(), (MatchRange{2, 2}));
    EXPECT_EQ(b.next_match(), (MatchRange{0, 0}));
    EXPECT_EQ(b.next_match_back(), (MatchRange{1, 1}));
    EXPECT_EQ(b.next_match(), std::nullopt);
}

TEST(Search, UnitPatterns) {
    // 0x13A has the low byte 0x3A, which is ":". A comparison that cut units down to a byte would
    // answer 1 instead of 2.
    const std::vector<uint16_t> w{'a', 0x13A, ':', 'b'};
    EXPECT_EQ(str_find(ops_wide(w), uint8_t{':'}), 2u);
    // A 16-bit unit matches an 8-bit pattern unit only below 256.
    EXPECT_EQ(str_find(ops_wide(w), uint8_t{0x3A + 0}), 2u);
    EXPECT_EQ(str_rfind("a.b.c"_ws, UnitSet(".")), 3u);
    // The split falls at the last unit found in the set, here ":" at index 3, so the earlier "/"
    // stays in the first part.
    auto parts = str_rsplit_once("a/b:c"_ws, UnitSet("/:"));
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->first, "a/b"_ws);
    EXPECT_EQ(parts->second, "c"_ws);
    EXPECT_EQ(str_rsplit_once("abc"_ws, UnitSet("/")), std::nullopt);
    EXPECT_EQ(strip_prefix("_x"_ws, uint8_t{'_'}), "x"_ws);
    // No result means that the prefix was absent, which differs from an empty view left after
    // removing it.
    EXPECT_EQ(strip_prefix(""_ws, uint8_t{'_'}), std::nullopt);
    EXPECT_TRUE(starts_with("_level0"_ws, "_level"_ws));
    EXPECT_FALSE(starts_with("_lev"_ws, "_level"_ws));
    EXPECT_TRUE(starts_with("x"_ws, ""_ws));
}

TEST(Trim, OnlyFourWhitespaceUnits) {
    // The literal is in two pieces because "a" is a hex digit and would otherwise join the \x0B
    // escape. The tab and the last space go; 0x0B stops the trimming at the front.
    EXPECT_EQ(ops_units_of(str_trim_matches("\t\x0B"
                                            "a "_ws,
                                            swf_is_whitespace)),
              (std::vector<uint16_t>{0x0B, 'a'}));
    EXPECT_EQ(str_trim_matches(" \r\n"_ws, swf_is_whitespace), ""_ws);
    EXPECT_EQ(str_trim_start_matches("  x "_ws, swf_is_whitespace), "x "_ws);
    EXPECT_FALSE(swf_is_whitespace(0x0C));
    EXPECT_FALSE(swf_is_whitespace(0xA0));
}

TEST(Split, PiecesAndRest) {
    // Four commas give five pieces: the doubled comma yields an empty one at index 2 and the
    // trailing comma an empty one at the end.
    auto pieces = str_split("a,b,,c,"_ws, uint8_t{','}).collect();
    ASSERT_EQ(pieces.size(), 5u);
    EXPECT_EQ(pieces[2], ""_ws);
    EXPECT_EQ(pieces[3], "c"_ws);
    auto words = str_split("one::two"_ws, "::"_ws).collect();
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[1], "two"_ws);
    // An empty haystack still yields one piece, the empty rest.
    EXPECT_EQ(str_split(""_ws, uint8_t{','}).collect().size(), 1u);
}

TEST(Replace, Cases) {
    EXPECT_EQ(str_replace("abc"_ws, ""_ws, "-"_ws), "-a-b-c-"_ws);
    EXPECT_EQ(str_replace("a.b.c"_ws, uint8_t{'.'}, "::"_ws), "a::b::c"_ws);
    // The match at 0..2 uses up two units, and the single "a" left over is copied as it is.
    EXPECT_EQ(str_replace("aaa"_ws, "aa"_ws, "b"_ws), "ba"_ws);
    const std::vector<uint16_t> w{'x', 'y'}, rep{0x100};
    WString r = str_replace(ops_wide(w), "q"_ws, "z"_ws);
    EXPECT_TRUE(r.is_wide());  // wide haystack, nothing matched
    EXPECT_EQ(r, "xy"_ws);
    WString n = str_replace("xy"_ws, "q"_ws, ops_wide(rep));
    EXPECT_FALSE(n.is_wide());  // wide replacement never inserted
    EXPECT_TRUE(str_replace("xy"_ws, "y"_ws, ops_wide(rep)).is_wide());
}

TEST(Join, WidthFromUnitValues) {
    const std::vector<uint16_t> wa{'a'}, w100{0x100};
    // The middle item is wide but holds only "a", so the joined text can stay narrow; the 0x100
    // added later forces a wide result.
    std::vector<WStr> items{"x"_ws, ops_wide(wa), "\xE9"_ws};
    WString j = str_join(items, ", "_ws);
    EXPECT_FALSE(j.is_wide());
    EXPECT_EQ(j, "x, a, \xE9"_ws);
    // Equal capacity and length show that the buffer was sized exactly, with no spare room from
    // growing.
    EXPECT_EQ(j.capacity(), j.len());
    items.push_back(ops_wide(w100));
    WString k = str_join(items, "-"_ws);
    EXPECT_TRUE(k.is_wide());
    EXPECT_EQ(ops_units_of(k), (std::vector<uint16_t>{'x', '-', 'a', '-', 0xE9, '-', 0x100}));
    EXPECT_EQ(str_join(std::vector<WStr>{}, "-"_ws), ""_ws);
}

TEST(Repeat, DoublingAndLimits) {
    EXPECT_EQ(str_repeat("ab"_ws, 3), "ababab"_ws);
    EXPECT_EQ(str_repeat("ab"_ws, 0), ""_ws);
    EXPECT_EQ(str_repeat("abc"_ws, 7).len(), 21u);
    // Seven is not a power of two: four copies fill 12 units and eight would need 24, so the last
    // copying step must be cut short. The slice checks the seventh copy, at 18..21.
    EXPECT_EQ(str_repeat("abc"_ws, 7).as_wstr().slice(18, 21), "abc"_ws);
    // 2 * 2^62 = 2^63 still fits in 64 bits, so the error carries the exact length asked for.
    auto over = try_str_repeat("ab"_ws, uint64_t{1} << 62);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().len, uint64_t{1} << 63);
    EXPECT_EQ(try_str_repeat("ab"_ws, 0x40000000).error().len, 0x80000000u);
    // 2 * 2^63 doesn't fit in 64 bits, and the reported length is the largest 64-bit value instead
    // of a wrapped 0. The version without an error result ends the process, hence the death test.
    EXPECT_DEATH(str_repeat("ab"_ws, uint64_t{1} << 63), "len = 18446744073709551615");
}

TEST(Compare, AcrossWidths) {
    const std::vector<uint16_t> we9{0xE9}, w100{0x100};
    EXPECT_TRUE(str_eq("\xE9"_ws, ops_wide(we9)));
    // Strings that compare equal must hash alike, or the mixed-width lookup at the end of this
    // test would miss.
    EXPECT_EQ(str_hash_fnv("\xE9"_ws), str_hash_fnv(ops_wide(we9)));
    EXPECT_EQ(str_cmp("ab"_ws, "abc"_ws), std::strong_ordering::less);
    EXPECT_EQ(str_cmp("b"_ws, ops_wide(w100)), std::strong_ordering::less);
    // As a signed char, 0xFF would be -1 and sort before "a".
    EXPECT_EQ(str_cmp("\xFF"_ws, "a"_ws), std::strong_ordering::greater);  // unsigned bytes
    std::unordered_set<WString, WStrHash, WStrEqual> set;
    set.insert(WString::from_wstr(ops_wide(we9)));
    // The stored key is wide and owned, the probe a narrow view; the transparent functors allow
    // the lookup without building a WString.
    EXPECT_TRUE(set.contains("\xE9"_ws));
}

TEST(Compare, FnvHashOfKnownText) {
    // Length 1 as four bytes, then 'a'.
    Fnv1a64 h;
    // int{'a'} gives the braced list a single element type, which the range-for needs to deduce
    // it.
    for (int b : {1, 0, 0, 0, int{'a'}}) h.write_u8(static_cast<uint8_t>(b));
    EXPECT_EQ(str_hash_fnv("a"_ws), h.finish());
    // A unit of 256 or more feeds two bytes, low first.
    const std::vector<uint16_t> w{0x1234};
    Fnv1a64 g;
    for (int b : {1, 0, 0, 0, 0x34, 0x12}) g.write_u8(static_cast<uint8_t>(b));
    EXPECT_EQ(str_hash_fnv(ops_wide(w)), g.finish());
}

TEST(CaseMapping, Tables) {
    EXPECT_EQ(lowercase_table().size(), 739u);
    EXPECT_EQ(uppercase_table().size(), 709u);
    struct Row {
        uint16_t in, lower, upper;
    };
    // The two directions are separate tables and need not undo each other. 0x03F2 uppercases to
    // 0x03A3, which lowercases to 0x03C3, and 0x10A0 lowercases to 0x10D0, which has no way back.
    // Units without an entry, such as "@" or 0x00D7, map to themselves.
    const Row rows[] = {
        {'A', 'a', 'A'},
        {'z', 'z', 'Z'},
        {'@', '@', '@'},
        {0x00C0, 0x00E0, 0x00C0},
        {0x00D7, 0x00D7, 0x00D7},
        {0x00DE, 0x00FE, 0x00DE},
        {0x00DF, 0x00DF, 0x00DF},
        {0x00FF, 0x00FF, 0x0178},
        {0x00B5, 0x00B5, 0x00B5},
        {0x0130, 0x0069, 0x0130},
        {0x0131, 0x0131, 0x0049},
        {0x017F, 0x017F, 0x0053},
        {0x01C5, 0x01C6, 0x01C4},
        {0x03A2, 0x03C2, 0x03A2},
        {0x03C2, 0x03C2, 0x03A2},
        {0x03A3, 0x03C3, 0x03A3},
        {0x03F2, 0x03F2, 0x03A3},
        {0x10A0, 0x10D0, 0x10A0},
        {0x10D0, 0x10D0, 0x10D0},
        {0x1E9B, 0x1E9B, 0x1E60},
        {0x1F59, 0x1F51, 0x1F59},
        {0x1F5A, 0x1F5A, 0x1F5A},
        {0x2126, 0x03C9, 0x2126},
        {0xFF21, 0xFF41, 0xFF21},
        {0xFF3A, 0xFF5A, 0xFF3A},
        {0xFF3B, 0xFF3B, 0xFF3B},
        {0xFF5A, 0xFF5A, 0xFF3A},
        {0x2C00, 0x2C00, 0x2C00},
        {0x0041 + 0x80, 0x00C1 + 0x20, 0x00C1},  // 0xC1
    };
    for (const Row& r : rows) {
        EXPECT_EQ(swf_to_lowercase(r.in), r.lower) << std::hex << r.in;
        EXPECT_EQ(swf_to_uppercase(r.in), r.upper) << std::hex << r.in;
    }
}

TEST(CaseMapping, IgnoreCaseComparisons) {
    const std::vector<uint16_t> c0{0xC0}, e0{0xE0}, sigma{0x03A3}, final_sigma{0x03C2};
    EXPECT_TRUE(str_eq_ignore_case(ops_wide(c0), "\xE0"_ws));
    EXPECT_TRUE(str_eq_ignore_case(ops_wide(c0), ops_wide(e0)));
    // 0x03A3 lowercases to 0x03C3 while 0x03C2 stays as it is, so the two sigmas remain different.
    EXPECT_FALSE(str_eq_ignore_case(ops_wide(sigma), ops_wide(final_sigma)));
    EXPECT_FALSE(str_eq_ignore_case("ab"_ws, "AB "_ws));
    EXPECT_EQ(str_cmp_ignore_case("ABC"_ws, "abd"_ws), std::strong_ordering::less);
    EXPECT_EQ(str_cmp_ignore_case("ab"_ws, "AB"_ws), std::strong_ordering::equal);
    // With case set aside "ab" is a prefix of "ABC", and the shorter string sorts first.
    EXPECT_EQ(str_cmp_ignore_case("ab"_ws, "ABC"_ws), std::strong_ordering::less);
}

TEST(CaseMapping, WholeStringLowering) {
    // 0xC0 lies outside 0x41..0x5A and is left alone, although the full mapping would change it to
    // 0xE0.
    WString a = str_to_ascii_lowercase("AbC\xC0"_ws);
    EXPECT_EQ(a, "abc\xC0"_ws);
    const std::vector<uint16_t> w{'X', 0x0130};
    WString b = str_to_ascii_lowercase(ops_wide(w));
    EXPECT_TRUE(b.is_wide());
    EXPECT_EQ(ops_units_of(b), (std::vector<uint16_t>{'x', 0x0130}));
    // Full lowering narrows back when every lowered unit is below 256.
    WString c = str_to_lowercase(ops_wide(w));
    EXPECT_FALSE(c.is_wide());
    EXPECT_EQ(c, "xi"_ws);
    const std::vector<uint16_t> d{'A', 0x0410};
    EXPECT_EQ(ops_units_of(str_to_lowercase(ops_wide(d))), (std::vector<uint16_t>{'a', 0x0430}));
}

// One input with its expected UTF-8 text; borrowed tells whether the result should refer to the
// input bytes instead of owning decoded text.
struct Avm1Case {
    std::vector<uint8_t> in;
    std::string out;
    bool borrowed;
};

TEST(Avm1Utf8, DecodingRules) {
    // Lenient decoding accepts 0xC3 0x28 as a pair and yields "h" (0x68), where masking the second
    // byte to six bits would give 0xE8. A surrogate or a value past 0x10FFFF becomes one U+FFFD,
    // and a sequence cut off by the end yields nothing. In the last case the bytes before the NUL
    // are valid, yet the result is still not borrowed.
    const Avm1Case cases[] = {
        {{'a', 'b'}, "ab", true},
        {{0xC3, 0xA9}, "\xC3\xA9", true},
        {{'a', 0x00, 'b'}, "a", false},
        {{0xE2, 0x82}, "", false},
        {{0xC3, 0x28}, "h", false},
        {{0xED, 0xA0, 0x80}, "\xEF\xBF\xBD", false},
        {{'x', 0xC0, 0x80, 'y'}, "x", false},  // overlong NUL ends the text
        {{0x61, 0xFF, 0x62}, "a", false},      // six-byte lead runs past the end
        {{0xF4, 0x90, 0x80, 0x80}, "\xEF\xBF\xBD", false},
        {{0xE2, 0x82, 0xAC, 0x00, 0xFF}, "\xE2\x82\xAC", false},
    };
    // Iterating by reference keeps the input bytes alive in the array while a borrowed result is
    // read.
    for (const auto& c : cases) {
        auto r = avm1_utf8_to_str(c.in);
        EXPECT_EQ(r.view(), c.out);
        EXPECT_EQ(r.is_borrowed(), c.borrowed);
    }
}

TEST(Utf8Validation, ErrorPositions) {
    EXPECT_EQ(validate_utf8(std::string_view("ok\xC3\xA9")), std::nullopt);
    EXPECT_EQ(validate_utf8(std::string_view("ab\xFF")), (Utf8Error{2, 1}));
    // The input ends inside a sequence, so no error length is given; in the next line "x" breaks
    // the sequence after two good bytes, which gives 2.
    EXPECT_EQ(validate_utf8(std::string_view("ab\xE2\x82")), (Utf8Error{2, std::nullopt}));
    EXPECT_EQ(validate_utf8(std::string_view("\xE2\x82x")), (Utf8Error{0, 2}));
    // 0xA0 can't follow 0xED, so only the lead byte counts as bad. The same holds for 0x90 after
    // 0xF4 below, while 0xC0 is not a valid lead at all.
    EXPECT_EQ(validate_utf8(std::string_view("\xED\xA0\x80")), (Utf8Error{0, 1}));
    EXPECT_EQ(validate_utf8(std::string_view("\xC0\x80")), (Utf8Error{0, 1}));
    EXPECT_EQ(validate_utf8(std::string_view("\xF4\x90\x80\x80")), (Utf8Error{0, 1}));
}

}  // namespace
}  // namespace vindle::wstr
