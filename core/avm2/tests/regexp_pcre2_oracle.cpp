// The RegExp adapter against PCRE2's 16-bit matcher in UTF mode, which
// reports offsets in UTF-16 units as scripts see them: patterns of the
// dialect the two share, over subjects with astral, Latin-1 and other BMP
// characters, walked globally from every match's end.
#include <gtest/gtest.h>

// pcre2.h needs this defined before it is included. The value 16 makes the unsuffixed pcre2_ names
// stand for the 16-bit functions, so lengths and offsets count UTF-16 units.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/avm2/avm2.hpp"
#include "core/avm2/regexp.hpp"
#include "core/avm2/tests/stand_in.hpp"

namespace vindle::avm2 {
namespace {

struct Pattern {
    std::u16string text;
    // The adapter gets these bits as they are, while pcre2_walk translates them one by one into
    // PCRE2 options.
    uint8_t flags;  // RegExpFlags bits
};

bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

// Where a walk goes on after a match: its end, or one character further
// after an empty match.
size_t next_start(const std::u16string& s, size_t start, size_t end) {
    // `start` is where the match itself began, not where the search did, so equal values mean an
    // empty match.
    if (end > start) return end;
    return end + (end + 1 < s.size() && is_high(s[end]) ? 2 : 1);
}

// "start-end g1start-g1end ..." per match, "_" for a group that took no part.
std::string pcre2_walk(const Pattern& p, const std::u16string& subject) {
    // UTF mode makes a surrogate pair one character for `.`, classes and quantifiers, though
    // offsets still count its two units.
    uint32_t options = PCRE2_UTF;
    if (p.flags & RegExpFlags::IGNORE_CASE) options |= PCRE2_CASELESS;
    if (p.flags & RegExpFlags::MULTILINE) options |= PCRE2_MULTILINE;
    if (p.flags & RegExpFlags::DOTALL) options |= PCRE2_DOTALL;
    int err = 0;
    PCRE2_SIZE err_offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(p.text.data()), p.text.size(), options,
                                     &err, &err_offset, nullptr);
    // The test writes the same text when the adapter rejects a pattern, so a rejection by both
    // compares as equal.
    if (!code) return "does not compile";
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
    std::string out;
    size_t start = 0;
    // `<=` lets a pattern match empty at the very end, and gives the empty subject its one try at
    // 0.
    while (start <= subject.size()) {
        // The whole subject is passed along with the offset, rather than its tail, so that `^`,
        // `\b` and lookbehind still see what precedes `start`.
        int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, 0, md,
                             nullptr);
        if (rc < 0) break;
        PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        uint32_t pairs = pcre2_get_ovector_count(md);
        std::string m = fmt::format("{}-{}", ov[0], ov[1]);
        uint32_t groups = 0;
        pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
        for (uint32_t g = 1; g <= groups; ++g) {
            // Group g has its offsets at 2g and 2g + 1. For (a)(b)?(c)? the "abc" of the first
            // subject gives "0-3 0-1 1-2 2-3", and the "a" of "bar" gives "15-16 15-16 _ _".
            if (g >= pairs || ov[2 * g] == PCRE2_UNSET)
                m += " _";
            else
                m += fmt::format(" {}-{}", ov[2 * g], ov[2 * g + 1]);
        }
        out += (out.empty() ? "" : " | ") + m;
        start = next_start(subject, ov[0], ov[1]);
    }
    pcre2_match_data_free(md);
    pcre2_code_free(code);
    return out;
}

common::AvmString make(gc::Mutation& mc, const std::u16string& s) {
    if (s.empty()) return common::AvmString::make(mc, wstr::WStr());
    std::span<const uint16_t> units(reinterpret_cast<const uint16_t*>(s.data()), s.size());
    return common::AvmString::make(mc, wstr::WStr::from_units(units));
}

TEST(RegExpPcre2Oracle, SharedDialectPatternsMatchAtTheSameUnits) {
    // x*, (?:), (?=b) and ^|$ can match empty and so exercise the step in next_start. `.+` is
    // there with and without DOTALL: on the first subject that is 0-25 against 0-17 and 18-25.
    const Pattern patterns[] = {
        {u"a", 0},
        {u"a+", 0},
        {u"a*?b", 0},
        {u"(a|b)+", 0},
        {u"(\\d+)(?:px)?", 0},
        {u"[^a-c ]+", 0},
        {u"\\w+", 0},
        {u"\\s", 0},
        {u"\\bfoo\\b", 0},
        {u"^\\w", RegExpFlags::MULTILINE},
        {u"\\w$", RegExpFlags::MULTILINE},
        {u"(a)(b)?(c)?", 0},
        {u"(?=b)", 0},
        {u"(?!a).", 0},
        {u"(\\w)\\1", 0},
        {u"x{2,3}", 0},
        {u".", 0},
        {u".+", RegExpFlags::DOTALL},
        {u".+", 0},
        {u"[\u00E0-\u00FF]+", 0},
        {u"\u00E9|\u00C9", 0},
        {u"AB", RegExpFlags::IGNORE_CASE},
        {u"\U0001F600+", 0},
        {u"(\U0001F600|\U0001F601)(.)", 0},
        {u"x*", 0},
        {u"(?:)", 0},
        {u"^|$", RegExpFlags::MULTILINE},
    };
    // In the second subject the astral characters take units 1-2 and 7-8, so
    // (\U0001F600|\U0001F601)(.) gives "1-4 1-3 3-4 | 7-10 7-9 9-10".
    const std::u16string subjects[] = {
        u"abc 123px foo bar\nbaz aab",
        u"\u00E9\U0001F600a\u00C9bb\U0001F601c\nx",
        u"xx\U0001F600\U0001F600xxx aab",
        u"\u00E0\u00E7\u00E9 \u00FF\u00FE A1_b\u0100\u4E2D ab",
        u"",
    };
    // The avm2 in the arena keeps a pointer to this, so it has to outlive the arena.
    static testing::PlainErrorBuilder builder;
    gc::Arena<testing::TestRoot> arena([](gc::Mutation& mc) { return mc.alloc<testing::TestRoot>(mc); });
    arena.mutate([&](gc::Mutation& mc, testing::TestRoot& root) {
        root.avm2->error_builder = &builder;
        Activation act = Activation::from_nothing(*root.avm2, mc);
        for (const auto& p : patterns) {
            // One RegExp serves all the subjects of its pattern, so state left over from an
            // earlier search would show up as a difference.
            RegExp re;
            re.set_source(make(mc, p.text));
            re.set_flags(p.flags);
            for (const auto& subject : subjects) {
                std::string want = pcre2_walk(p, subject);
                common::AvmString s = make(mc, subject);
                std::string got;
                size_t start = 0;
                while (start <= subject.size()) {
                    auto m = RegExp::find_utf16_match(act, re, s, start);
                    // The outer result tells whether the search itself succeeded, the inner one
                    // whether it found a match. A failure here leaves the lambda and skips the
                    // remaining patterns.
                    ASSERT_TRUE(m);
                    if (!*m) break;
                    std::string t = fmt::format("{}-{}", (*m)->range.start, (*m)->range.end);
                    // `groups` starts at group 1, as the loop in pcre2_walk does; the whole match
                    // is in `range`.
                    for (const auto& g : (*m)->groups)
                        t += g ? fmt::format(" {}-{}", g->start, g->end) : " _";
                    got += (got.empty() ? "" : " | ") + t;
                    start = next_start(subject, (*m)->range.start, (*m)->range.end);
                }
                // Without this a rejected pattern could look the same as one that matches nowhere.
                if (!re.compiles()) got = "does not compile";
                std::string shown =
                    fmt::format("{}", wstr::WStr::from_units(std::span<const uint16_t>(
                                          reinterpret_cast<const uint16_t*>(p.text.data()), p.text.size())));
                EXPECT_EQ(got, want) << "pattern /" << shown << "/ flags " << int(p.flags) << " subject "
                                     << fmt::format("{:?}",
                                                    wstr::WStr::from_units(std::span<const uint16_t>(
                                                        reinterpret_cast<const uint16_t*>(subject.data()),
                                                        subject.size())));
            }
        }
    });
}

}  // namespace
}  // namespace vindle::avm2
