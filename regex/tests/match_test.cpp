// Matching: the shared case table (cross-checked against Node, see
// tools/check_cases_with_node.mjs), iteration rules, limits and the UTF-8 interface.
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "regex/tests/test_util.hpp"

namespace vindle::regex {
namespace {

using test::compile;
using test::first_range;
using test::utf16;

std::string utf8_of(std::u16string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        append_utf8(out, c);
    }
    return out;
}

// Each row runs twice: through the UTF-8 program over the subject's UTF-8
// form (offsets mapped back), and through the program compiled for UTF-16
// units over the units themselves.
TEST(Match, CaseTable) {
    std::ifstream in(std::string(VINDLE_TEST_FIXTURES) + "/match_cases.jsonl");
    ASSERT_TRUE(in);
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        auto row = nlohmann::json::parse(line);
        std::string pattern = row["p"], subject = row["s"];
        std::string flags = row.value("f", "");
        size_t start = row.value("i", 0);
        SCOPED_TRACE("/" + pattern + "/" + flags + " on \"" + subject + "\"");
        ++rows;
        std::u16string p16 = utf16(pattern), s16 = utf16(subject);
        auto check = [&](const SearchResult& r, const char* form) {
            SCOPED_TRACE(form);
            ASSERT_TRUE(r);
            if (row["m"].is_null()) {
                EXPECT_FALSE(r->has_value());
                return;
            }
            ASSERT_TRUE(r->has_value());
            const Match& m = **r;
            EXPECT_EQ(m.range.start, row["m"][0].get<size_t>());
            EXPECT_EQ(utf8_of(std::u16string_view(s16).substr(m.range.start, m.range.end - m.range.start)),
                      row["m"][1].get<std::string>());
            const auto& groups = row["m"][2];
            ASSERT_EQ(m.captures.size(), groups.size());
            for (size_t g = 0; g < groups.size(); ++g) {
                if (groups[g].is_null()) {
                    EXPECT_FALSE(m.captures[g].has_value()) << "group " << g + 1;
                } else {
                    ASSERT_TRUE(m.captures[g].has_value()) << "group " << g + 1;
                    EXPECT_EQ(utf8_of(std::u16string_view(s16).substr(
                                  m.captures[g]->start, m.captures[g]->end - m.captures[g]->start)),
                              groups[g].get<std::string>())
                        << "group " << g + 1;
                }
            }
        };
        auto re = Regex::from_utf16(p16, test::flags_of(flags));
        ASSERT_TRUE(re) << re.error().text;
        Utf16Subject subj(s16);
        check(search_utf16(*re, subj, start), "UTF-8 program");

        auto re16 = Regex::from_utf16(p16, test::flags_of(flags), TextUnits::Utf16);
        ASSERT_TRUE(re16) << re16.error().text;
        if (start > s16.size()) continue;
        BacktrackExecutor exec(*re16, test::units_of(s16));
        std::optional<size_t> next;
        check(exec.find_from(start, next), "UTF-16 program");
    }
    EXPECT_GT(rows, 100);
}

// A program over UTF-16 units finds what the UTF-8 program finds in the
// subject's UTF-8 form, offsets mapped back, including where the two forms
// part: unpaired surrogates (U+FFFD in UTF-8, so equal to each other in a
// back reference), starts inside a pair, pairs met from either end.
TEST(Match, UnitProgramsAgreeWithTheUtf8Form) {
    struct Row {
        const char* pattern;
        const char* flags;
        std::u16string subject;
    };
    const std::vector<Row> rows = {
        {".([^a])\\1", "s", u"\u00C9\xDE00\xDC00"},
        {"(.)\\1", "", u"\xD800\xFFFD\xDC00\xD800"},
        {"(\\uD83D)\\1", "", u"\xD83D\xD83D\xDE00"},
        {"(.)\\1", "i", u"\xDBFF\xDC00\U0001F600\U0001F600"},
        {"(?<=(.))\\1", "", u"\U0001F600\U0001F600\xDC00\xDC00"},
        {"(?<=\\uFFFD)a", "",
         u"\xD800"
         u"a\U0001F600a"},
        {"\\uFFFD+", "g", u"x\xDC00\xD800\xFFFD\U0001F600\xD800"},
        {"[^a]", "", u"\U0001F600"},
        {"$|\\b", "m", u"\u00E9\n\U0001F600a\u2028b"},
        {"[\\u00E0-\\u00FF\\u4E00-\\u9FFF]+|\\uD83D\\uDE00", "i", u"A\u00C0\u4E16\U0001F600\u00E9"},
        {"\\u00E9|caf", "", u"\u00C9caf\u00E9"},
        {"", "", u"\U0001F600\U0001F600"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("/") + row.pattern + "/" + row.flags);
        auto re8 = Regex::from_utf8(row.pattern, test::flags_of(row.flags));
        auto re16 = Regex::from_utf8(row.pattern, test::flags_of(row.flags), TextUnits::Utf16);
        ASSERT_TRUE(re8 && re16);
        Utf16Subject subj(row.subject);
        BacktrackExecutor exec(*re16, test::units_of(row.subject));
        for (size_t start = 0; start <= row.subject.size(); ++start) {
            auto show = [](const SearchResult& r) {
                if (!r) return std::string("error");
                if (!*r) return std::string("none");
                std::string t = std::to_string((*r)->range.start) + ".." + std::to_string((*r)->range.end);
                for (const auto& c : (*r)->captures)
                    t += c ? " " + std::to_string(c->start) + ".." + std::to_string(c->end) : " -";
                return t;
            };
            std::optional<size_t> next;
            EXPECT_EQ(show(exec.find_from(start, next)), show(search_utf16(*re8, subj, start)))
                << "from " << start;
        }
    }
}

std::vector<std::string> all_ranges(const Regex& re, std::string_view text, size_t start = 0) {
    std::vector<std::string> out;
    Matches m(re, text, start);
    for (;;) {
        auto r = m.next();
        if (!r) return {"error"};
        if (!*r) break;
        out.push_back(std::to_string((*r)->range.start) + ".." + std::to_string((*r)->range.end));
        if (out.size() > 100) break;
    }
    return out;
}

TEST(Match, IterationAndEmptyMatches) {
    EXPECT_EQ(all_ranges(compile("a*"), "aab"), (std::vector<std::string>{"0..2", "2..2", "3..3"}));
    // After an empty match in front of a multi-byte character the next search starts
    // after the whole character.
    EXPECT_EQ(all_ranges(compile("x*"), "\xC3\xA9"), (std::vector<std::string>{"0..0", "2..2"}));
    EXPECT_EQ(all_ranges(compile("a"), "abc", 4), std::vector<std::string>{});
    EXPECT_EQ(all_ranges(compile(""), "abc", 3), (std::vector<std::string>{"3..3"}));
    EXPECT_EQ(all_ranges(compile("&[^;&]*;"), "a&amp;&lt;&x&gt;"),
              (std::vector<std::string>{"1..6", "6..10", "12..16"}));
    EXPECT_EQ(all_ranges(compile("&[^;]*;"), "a&amp;&lt;&x&gt;"),
              (std::vector<std::string>{"1..6", "6..10", "10..16"}));
    // A search that finds nothing keeps finding nothing.
    Regex re = compile("z");
    Matches m(re, std::string_view("abc"), 0);
    EXPECT_FALSE(*m.next());
    EXPECT_FALSE(*m.next());
}

// The XML entity unescaping drives the executor directly: one attempt at a byte
// position, then the match record, over UTF-8 text with byte offsets.
TEST(Match, EntityPatternsThroughTheExecutorInterface) {
    const Regex avm1 = compile("&[^;&]*;");
    const Regex avm2 = compile("&[^;]*;");
    EXPECT_EQ(avm1.start_pred.kind, StartPredicate::Prefix1);
    EXPECT_EQ(avm1.start_pred.bytes[0], '&');
    std::string text = "x &amp; caf\xC3\xA9 &&lt; &z";
    BacktrackExecutor exec(avm1, std::string_view(text));
    auto end = exec.attempter().try_at_pos(exec.text(), 0, 2);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, 7u);
    Match m = exec.successful_match(2, *end);
    EXPECT_EQ(m.range, (Range{2, 7}));
    EXPECT_TRUE(m.captures.empty());
    EXPECT_FALSE(exec.attempter().try_at_pos(exec.text(), 0, 0));
    EXPECT_FALSE(exec.attempter().try_at_pos(exec.text(), 0, 14));  // "&&lt;" needs the second "&"
    EXPECT_EQ(all_ranges(avm1, text), (std::vector<std::string>{"2..7", "15..19"}));
    EXPECT_EQ(all_ranges(avm2, text), (std::vector<std::string>{"2..7", "14..19"}));
}

TEST(Match, OneRegexServesSeveralThreads) {
    const Regex re = compile("(\\w+)@(\\w+)\\.example");
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "user" + std::to_string(i) + "@host.example, ";
    std::vector<size_t> counts(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < counts.size(); ++t)
        threads.emplace_back([&, t] { counts[t] = all_ranges(re, text).size(); });
    for (auto& th : threads) th.join();
    for (size_t c : counts) EXPECT_EQ(c, 101u);  // all_ranges stops after 101
}

TEST(Match, CapturesAndNamesInTheRecord) {
    Regex re = compile("(?<year>\\d{4})-(\\d\\d)?x?");
    Matches m(re, std::string_view("on 2024-x"), 0);
    auto r = m.next();
    ASSERT_TRUE(r && *r);
    EXPECT_EQ((*r)->range, (Range{3, 9}));
    ASSERT_EQ((*r)->captures.size(), 2u);
    EXPECT_EQ((*r)->captures[0], (Range{3, 7}));
    EXPECT_FALSE((*r)->captures[1]);
    EXPECT_EQ((*r)->group_names, (std::vector<std::string>{"year", ""}));
}

TEST(Match, Utf16Subjects) {
    Regex re = compile("b");
    // An unpaired surrogate is one U+FFFD character of one code unit.
    std::u16string s = u"a";
    s += static_cast<char16_t>(0xD800);
    s += u"b";
    Utf16Subject subj(s);
    auto r = search_utf16(re, subj, 0);
    ASSERT_TRUE(r && *r);
    EXPECT_EQ((*r)->range, (Range{2, 3}));
    Regex fffd = compile("\xEF\xBF\xBD");
    auto f = search_utf16(fffd, subj, 0);
    ASSERT_TRUE(f && *f);
    EXPECT_EQ((*f)->range, (Range{1, 2}));
    // A start inside a surrogate pair begins after the pair.
    std::u16string pair = u"\U0001F600a";
    Utf16Subject ps(pair);
    auto any = search_utf16(compile("."), ps, 1);
    ASSERT_TRUE(any && *any);
    EXPECT_EQ((*any)->range, (Range{2, 3}));
    EXPECT_FALSE(*search_utf16(re, subj, 4));
}

TEST(Match, UnicodeModeAndProperties) {
    EXPECT_EQ(first_range(compile("\\p{Lu}+", "u"), "abCDe"), "2..4");
    EXPECT_EQ(first_range(compile("\\P{L}", "u"), "ab1"), "2..3");
    EXPECT_EQ(first_range(compile("\\p{sc=Greek}", "u"), "a\xCE\xB1"), "1..3");
    EXPECT_EQ(first_range(compile("[\\p{Nd}x]+", "u"),
                          "-x\xD9\xA3"
                          "1-"),
              "1..5");
    // Unicode mode folds instead of upper-casing: U+017F folds to s, U+1E9E to U+00DF.
    EXPECT_EQ(first_range(compile("\xC3\x9F", "iu"), "\xE1\xBA\x9E"), "0..3");
    EXPECT_EQ(first_range(compile("\xC3\x9F", "i"), "\xE1\xBA\x9E"), "none");
    EXPECT_EQ(first_range(compile("(?<n>a)\\k<n>", "u"), "aa"), "0..2");
}

TEST(Match, ClassSetMode) {
    EXPECT_EQ(first_range(compile("[\\w--\\d]+", "v"), "12ab3"), "2..4");
    EXPECT_EQ(first_range(compile("[\\w&&[a-c]]+", "v"), "xxabcd"), "2..5");
    EXPECT_EQ(first_range(compile("[\\q{abc|d}x]", "v"), "zabc"), "1..4");
    EXPECT_EQ(first_range(compile("[[a-z]--\\q{b}]+", "v"), "bab"), "1..2");
    EXPECT_EQ(first_range(compile("[\\q{b}&&[a-c]]", "v"), "xb"), "1..2");
    EXPECT_EQ(first_range(compile("[^[a-y]]", "v"), "abz"), "2..3");
    EXPECT_EQ(first_range(compile("[\\q{|}a]", "v"), "a"), "0..1");
    EXPECT_EQ(first_range(compile("\\p{RGI_Emoji_Flag_Sequence}", "v"), "x\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"),
              "1..9");
}

TEST(Match, CatastrophicPatternsStopAtTheBudget) {
    const char* patterns[] = {"(a+)+b", "(a|aa)+c", "(?:a*)*b", "(.*)*x", "(a|a)*b"};
    std::string subject(28, 'a');
    for (const char* p : patterns) {
        Regex re = compile(p);
        ExecLimits limits;
        limits.step_budget = 2'000'000;
        Matches m(re, std::string_view(subject), 0, limits);
        auto r = m.next();
        ASSERT_FALSE(r) << p;
        EXPECT_EQ(r.error(), MatchError::StepBudgetExceeded) << p;
        EXPECT_EQ(to_string(r.error()), "Regular expression step budget exceeded");
        // The iteration is finished after an error.
        auto again = m.next();
        EXPECT_TRUE(again && !*again);
    }
    // A bounded stack ends a search that would keep growing it.
    std::string long_text(100000, 'a');
    Regex alt = compile("(?:a|b)*c");
    ExecLimits small;
    small.max_backtrack_entries = 1000;
    auto r = Matches(alt, std::string_view(long_text), 0, small).next();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), MatchError::BacktrackStackExhausted);
    // Ordinary work stays well within the default budget.
    auto ok = Matches(compile("(a|b)*c"), std::string_view(long_text + "c"), 0).next();
    ASSERT_TRUE(ok && *ok);
    EXPECT_EQ((*ok)->range.end, long_text.size() + 1);
}

// Nested and lazy loops whose bodies can match nothing: backtracking must give every
// resume point the loop state of its own time, or the empty-iteration check stops
// pruning and the search explodes (these ran out of any budget before).
TEST(Match, LoopStateSurvivesBacktracking) {
    const std::pair<const char*, const char*> cases[] = {
        {"(?:b*|\xC3\x89*)+?x", "i"}, {"(?:(?:a*)*)*x", ""}, {"(?:(?:a*)*){2,}x", ""},
        {"(?:(?:a*)*){2,}?x", ""},    {"(?:a*?)*?x", ""},
    };
    std::string subject = std::string(8, 'a') + "\xC3\xA9";
    for (auto [p, f] : cases) {
        Regex re = compile(p, f);
        ExecLimits limits;
        limits.step_budget = 5'000'000;
        auto r = Matches(re, std::string_view(subject), 0, limits).next();
        ASSERT_TRUE(r) << p;
        EXPECT_FALSE(r->has_value()) << p;
    }
}

TEST(Match, InvalidUtf8IsHandledSafely) {
    const std::string junk = "\xFF\xC3(\xE2\x82\xF0\x9F\x98\x80\x80\x80";
    for (const char* p : {".", "(?<=.)x", "[^a]+", "\\b", "(.)\\1", "(?<=(.)\\1)", ".*?$", "\xC3\xA9"}) {
        for (const char* f : {"", "i", "s"}) {
            Regex re = compile(p, f);
            auto r = all_ranges(re, junk);
            EXPECT_NE(r, std::vector<std::string>{"error"}) << p;
        }
    }
}

}  // namespace
}  // namespace vindle::regex
