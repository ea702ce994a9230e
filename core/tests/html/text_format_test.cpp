/*
 * Checks how FormatSpans keeps its runs of formatting in step with its text while text is
 * replaced, formats are set or read, and run lengths are normalized. Most tests build a text with
 * make, apply one edit, and compare html_text_format_runs_of, which writes each run in brackets
 * with ":b" after bold ones, so a wrong split, merge or length shows up in one string. The last
 * tests check TextFormat and TextSpan alone.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/html/text_format.hpp"

namespace vindle::html {
namespace {

WString HTML_TEXT_FORMAT_W(std::string_view s) { return WString::from_utf8(s); }

// Leaves font and size unset, so applying it changes the boldness of a range and keeps the rest.
TextFormat bold_format() {
    TextFormat f;
    f.bold = true;
    return f;
}

// Text with runs: each pair is (characters, bold).
FormatSpans make(std::initializer_list<std::pair<std::string_view, bool>> runs) {
    FormatSpans fs;
    fs.replace_text(0, 0, WStr(""));
    for (const auto& [t, bold] : runs) {
        const size_t at = fs.text().len();
        fs.replace_text(at, at, WStr(t));
        // t.size() counts bytes while the range counts text units, so the runs given here must be
        // ASCII. A plain run needs no call: text appended at the end does not take over the
        // boldness before it.
        if (bold) fs.set_text_format(at, at + t.size(), bold_format());
    }
    return fs;
}

std::string html_text_format_runs_of(const FormatSpans& fs) {
    std::string r;
    size_t pos = 0;
    for (const auto& s : fs.spans()) {
        // Each run starts where the lengths before it end. An empty text still has one run of
        // length 0, printed as "[]".
        r += "[" + WStr(fs.text()).slice(pos, pos + s.length).to_utf8() + (s.bold ? ":b" : "") + "]";
        pos += s.length;
    }
    return r;
}

TEST(HtmlTextFormat, ReplaceTextCases) {
    struct Case {
        std::initializer_list<std::pair<std::string_view, bool>> before;
        size_t from, to;
        std::string_view with;
        std::string expect;
    };
    // New text takes the format of the run at its position: x at 2 joins the plain cd, and XY over
    // 1 to 3 joins d. Deleting bc leaves two equal neighbours, which merge into [ad]. A start
    // after the end (5, 2) changes nothing, and a start past the end (9, 9) appends plain text.
    const Case cases[] = {
        {{}, 0, 0, "abc", "[abc]"},
        {{{"hello", true}}, 0, 0, "x", "[xhello:b]"},
        {{{"ab", true}, {"cd", false}}, 2, 2, "x", "[ab:b][xcd]"},
        {{{"a", false}, {"bc", true}, {"d", false}}, 1, 3, "", "[ad]"},
        {{{"abcd", false}}, 5, 2, "zz", "[abcd]"},
        {{{"ab", true}}, 9, 9, "c", "[ab:b][c]"},
        {{{"ab", true}, {"cd", false}}, 1, 3, "XY", "[a:b][XYd]"},
        {{{"ab", true}}, 0, 2, "", "[]"},
    };
    for (const auto& c : cases) {
        FormatSpans fs = make(c.before);
        fs.replace_text(c.from, c.to, WStr(c.with));
        EXPECT_EQ(html_text_format_runs_of(fs), c.expect) << c.from << "," << c.to << " " << c.with;
    }
}

TEST(HtmlTextFormat, SetTextFormatRanges) {
    FormatSpans fs = make({{"abcde", false}});
    fs.set_text_format(2, 2, bold_format());
    EXPECT_EQ(html_text_format_runs_of(fs), "[abcde]");
    // The end is clamped to the text length 5, and the run is split at 2.
    fs.set_text_format(2, 100, bold_format());
    EXPECT_EQ(html_text_format_runs_of(fs), "[ab][cde:b]");
    TextFormat empty_font;
    empty_font.font = HTML_TEXT_FORMAT_W("");
    TextFormat arial;
    arial.font = HTML_TEXT_FORMAT_W("Arial");
    fs.set_text_format(0, 5, arial);
    // An empty font name counts as no font, so Arial stays.
    fs.set_text_format(0, 5, empty_font);
    for (const auto& s : fs.spans()) EXPECT_EQ(s.font.to_utf8(), "Arial");
}

TEST(HtmlTextFormat, GetTextFormatCommonProperties) {
    FormatSpans fs = make({{"ab", false}, {"cd", false}});
    TextFormat big;
    big.size = 20;
    fs.set_text_format(2, 4, big);
    // A property is set only if all runs in the range agree on it. The sizes here are 12 and 20,
    // so size is unset.
    const TextFormat all = fs.get_text_format(0, 4);
    EXPECT_FALSE(all.size);
    EXPECT_TRUE(all.bold && all.font && all.color && all.align && all.tab_stops && all.display);
    EXPECT_EQ(fs.get_text_format(3, 3).size, 20.0);  // empty range inside: the run containing it
    EXPECT_FALSE(fs.get_text_format(0, 0).size);     // (0, 0) merges every run
    EXPECT_FALSE(fs.get_text_format(10, 12).size);   // past the end: from the first run to the last
}

TEST(HtmlTextFormat, NanRunsNeverMerge) {
    FormatSpans fs = make({{"ab", false}, {"cd", true}});
    TextFormat nan;
    nan.size = std::numeric_limits<double>::quiet_NaN();
    nan.bold = false;
    // Both runs now have the same values, and equal runs would merge into one. NaN is not equal to
    // itself, so two remain.
    fs.set_text_format(0, 4, nan);
    EXPECT_EQ(fs.spans().size(), 2u);
}

TEST(HtmlTextFormat, DefaultFormat) {
    FormatSpans empty;
    TextFormat f;
    f.size = 30;
    empty.set_default_format(f);
    EXPECT_EQ(empty.spans().at(0).size, 30.0);
    empty.replace_text(0, 0, WStr("x"));
    EXPECT_EQ(empty.spans().at(0).size, 30.0);

    FormatSpans full = make({{"ab", true}});
    // A text that is not empty keeps its own run formats, so the size stays 12 rather than 30.
    full.set_default_format(f);
    EXPECT_EQ(full.spans().at(0).size, 12.0);
    // Deleting everything drops the run formats: the default format comes back.
    full.replace_text(0, 2, WStr(""));
    EXPECT_FALSE(full.spans().at(0).bold);
    EXPECT_EQ(full.spans().at(0).size, 30.0);

    // A default TextFormat sets only display.
    FormatSpans d;
    TextFormat inl;
    inl.display = TextDisplay::Inline;
    d.set_default_format(inl);
    d.set_default_format(TextFormat{});
    EXPECT_EQ(d.default_format().display, TextDisplay::Block);
}

TEST(HtmlTextFormat, NormalizeFixesLengths) {
    std::vector<TextSpan> spans(3);
    spans[0].length = 2;
    spans[1].length = 2;
    spans[1].bold = true;
    spans[2].length = 5;
    FormatSpans fs(HTML_TEXT_FORMAT_W("abc"), std::move(spans), TextFormat{});
    // The lengths add up to 9 for 3 characters: the first run keeps 2, the second is cut to 1 and
    // the third is dropped.
    fs.normalize();
    EXPECT_EQ(html_text_format_runs_of(fs), "[ab][c:b]");

    std::vector<TextSpan> short_spans(1);
    short_spans[0].length = 1;
    short_spans[0].bold = true;
    TextFormat def;
    def.italic = true;
    FormatSpans fs2(HTML_TEXT_FORMAT_W("abc"), std::move(short_spans), def);
    // The only run covers 1 of 3 characters, so a run of length 2 in the default format is added
    // for the rest.
    fs2.normalize();
    ASSERT_EQ(fs2.spans().size(), 2u);
    EXPECT_TRUE(fs2.spans()[1].italic);
    EXPECT_EQ(fs2.spans()[1].length, 2u);
}

TEST(HtmlTextFormat, WithFormatKeepsBlockDisplay) {
    TextFormat f;
    f.display = TextDisplay::None;
    // with_format ignores the display of the format, while set_text_format below takes it over.
    EXPECT_EQ(TextSpan::with_format(1, f).display, TextDisplay::Block);
    TextSpan s;
    s.set_text_format(f);
    EXPECT_EQ(s.display, TextDisplay::None);
}

TEST(HtmlTextFormat, MixWith) {
    TextFormat a;
    a.font = HTML_TEXT_FORMAT_W("");
    a.size = 10;
    TextFormat b;
    b.font = HTML_TEXT_FORMAT_W("B");
    b.size = 20;
    b.bold = true;
    // Values of the left side win and the right side fills the gaps: size stays 10, bold comes
    // from b, and the empty font gives way to "B".
    const TextFormat m = std::move(a).mix_with(std::move(b));
    EXPECT_EQ(m.font->to_utf8(), "B");
    EXPECT_EQ(m.size, 10.0);
    EXPECT_EQ(m.bold, true);
}

TEST(HtmlTextFormat, WideAndNarrowStringsCompareAlike) {
    TextSpan a, b;
    a.font = HTML_TEXT_FORMAT_W("Arial");
    b.font = HTML_TEXT_FORMAT_W("Arial");
    // 0x100 does not fit in one byte, so the string needs wide units. The slice then leaves just
    // the five letters of Arial, and the formats must compare by characters.
    b.font.push(0x100);
    b.font = WString(WStr(b.font).slice(0, 5));
    EXPECT_TRUE(a.same_format(b));
}

}  // namespace
}  // namespace vindle::html
